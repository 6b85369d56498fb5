// Host name resolution off the event loop: getaddrinfo blocks, so it runs on a few
// named helper threads and the answer is handed back to the loop by message.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <unordered_map>
#include <functional>
#include <string>
#include <vector>

namespace orvix::service {

using Addresses = std::vector<boost::asio::ip::address>;
// Called on the event loop; an empty list means the name did not resolve.
using ResolveDone = std::function<void(Addresses)>;
// A resolver: tests replace it to make a public-looking name point anywhere.
using ResolveFn = std::function<void(const std::string& host, ResolveDone done)>;

class Resolver {
 public:
  Resolver(boost::asio::io_context& loop, int threads);
  ~Resolver();
  void resolve(const std::string& host, ResolveDone done);
  void stop();

 private:
  boost::asio::io_context& loop_;
  boost::asio::thread_pool pool_;
};

// In front of a resolver: answers are kept for a minute and lookups of a name already in
// flight wait for that one. An analysis asks for the same host three times in a row.
// Runs on the loop thread only; failures are not kept.
class CachingResolver {
 public:
  CachingResolver(ResolveFn inner, std::chrono::seconds ttl = std::chrono::seconds(60), size_t maxEntries = 10000)
      : inner_(std::move(inner)), ttl_(ttl), maxEntries_(maxEntries) {}
  void resolve(const std::string& host, ResolveDone done);

 private:
  struct Entry {
    Addresses addresses;
    std::chrono::steady_clock::time_point expires;
  };
  ResolveFn inner_;
  std::chrono::seconds ttl_;
  size_t maxEntries_;
  std::unordered_map<std::string, Entry> cache_;
  std::unordered_map<std::string, std::vector<ResolveDone>> waiting_;
};

}  // namespace orvix::service
