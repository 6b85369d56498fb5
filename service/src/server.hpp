// The HTTP side: Beast sessions with keep-alive, routing of /api/ranking and /healthz,
// admission through the gate, the access log and the graceful shutdown.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <string>

#include "config.hpp"

namespace orvix::service {

class Service {
 public:
  Service(boost::asio::io_context& loop, Options opt);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds and starts accepting; throws std::runtime_error with a readable text on failure.
  boost::asio::ip::tcp::endpoint listen();

  // Stops accepting, lets requests in progress finish (at most the grace period),
  // then calls `finished` once on the loop.
  void shutdown(std::function<void()> finished);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// "http://127.0.0.1:8787" or "http://[::1]:8787".
std::string baseAddress(const boost::asio::ip::tcp::endpoint& ep);

// Splits a request target into path and decoded query parameters; exposed for tests.
struct RequestTarget {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  const std::string* param(const std::string& name) const;
};
RequestTarget splitTarget(std::string_view target);

}  // namespace orvix::service
