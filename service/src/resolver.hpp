// Host name resolution off the event loop: getaddrinfo blocks, so it runs on a few
// named helper threads and the answer is handed back to the loop by message.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>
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

}  // namespace orvix::service
