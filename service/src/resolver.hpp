// Host name resolution on the event loop with c-ares: no thread per lookup, so a name
// whose server never answers delays nobody else, and every lookup ends in bounded time.
#pragma once
#include <ares.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvix::service {

using Addresses = std::vector<boost::asio::ip::address>;
// What a lookup found: the name's addresses, or none – and then whether the name servers said
// the name does not exist (a typing mistake) rather than that they could not be asked.
struct Lookup {
  Lookup(Addresses a = {}) : found(std::move(a)) {}
  Lookup(std::initializer_list<boost::asio::ip::address> a) : found(a) {}
  static Lookup noSuchName() {
    Lookup l;
    l.nameUnknown = true;
    return l;
  }
  Addresses found;
  bool nameUnknown = false;
};
// Called on the event loop.
using ResolveDone = std::function<void(Lookup)>;
// A resolver: tests replace it to make a public-looking name point anywhere.
using ResolveFn = std::function<void(const std::string& host, ResolveDone done)>;

class Resolver {
 public:
  // `servers`: "ip:port,…" for tests; empty means the system's resolver configuration.
  Resolver(boost::asio::io_context& loop, const std::string& servers = "", long timeoutMs = 2500);
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;
  void resolve(const std::string& host, ResolveDone done);
  void stop();

 private:
  struct Watch;
  static void onSocketState(void* self, ares_socket_t s, int readable, int writable);
  void arm(const std::shared_ptr<Watch>& w);
  void process(ares_socket_t readable, ares_socket_t writable);
  void scheduleTimer();

  boost::asio::io_context& loop_;
  ares_channel channel_ = nullptr;
  boost::asio::steady_timer timer_;
  std::unordered_map<ares_socket_t, std::shared_ptr<Watch>> watches_;
};

// In front of the resolvers of every loop: answers are kept for a minute and lookups of a name
// already in flight wait for that one, whichever loop asked. An analysis asks for the same host
// three times in a row. Failures are not kept. Called from every loop, hence the lock.
class CachingResolver {
 public:
  explicit CachingResolver(std::chrono::seconds ttl = std::chrono::seconds(60), size_t maxEntries = 10000)
      : ttl_(ttl), maxEntries_(maxEntries) {}
  // `lookup` asks on `here` and answers there. A kept answer comes at once, any other on `here`.
  void resolve(boost::asio::io_context& here, const ResolveFn& lookup, const std::string& host, ResolveDone done);

 private:
  struct Entry {
    Addresses addresses;
    std::chrono::steady_clock::time_point expires;
  };
  struct Waiter {
    boost::asio::io_context* loop;
    ResolveDone done;
  };
  std::mutex mutex_;
  std::chrono::seconds ttl_;
  size_t maxEntries_;
  std::unordered_map<std::string, Entry> cache_;
  std::unordered_map<std::string, std::vector<Waiter>> waiting_;
};

}  // namespace orvix::service
