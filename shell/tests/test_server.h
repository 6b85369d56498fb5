#pragma once
// A loopback HTTP/1.1 server for the tests of cw_fetch: real sockets, one thread
// per connection, and a handler that writes the raw answer bytes itself, so a
// test can send exactly the answer it needs (duplicate headers, odd encodings,
// endless bodies). Every request is recorded for inspection.
#include "os_net.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvix::testing {

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // All values of a header, name compared without letter case.
  std::vector<std::string> all(std::string_view name) const;
};

class Connection {
 public:
  explicit Connection(service::os::NativeSocket fd) : fd_(fd) {}
  // False once the peer has gone away.
  bool send(std::string_view bytes);

 private:
  service::os::NativeSocket fd_;
};

class TestServer {
 public:
  using Handler = std::function<void(const Request&, Connection&)>;
  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<Request> requests();

 private:
  void acceptLoop();
  void serve(service::os::NativeSocket fd);

  Handler handler_;
  service::os::NativeSocket listenFd_ = service::os::kBadSocket;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
};

// A simple complete answer with Content-Length and Connection: close.
std::string answer(int status, std::string_view body, std::vector<std::string> extraHeaders = {});

// The bytes compressed as one gzip member.
std::string gzipped(std::string_view bytes);

// A loopback port on which nothing listens.
int closedPort();

}  // namespace orvix::testing
