// Test helpers: a loopback origin server with routes of the test's own, the service
// running in-process on its own loop thread, and a small blocking HTTP client.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.hpp"

namespace orvix::service::testing {

struct SeenRequest {
  std::string method, target, body;
  std::map<std::string, std::string> headers;  // lower-case names
};

struct Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // stall: the headers and `body`, announced as twice as long, then nothing more.
  enum class Kind { normal, hang, reset, stall } kind = Kind::normal;
};

// One thread per connection; enough for tests, and a hung route really holds its socket.
class TestServer {
 public:
  using Handler = std::function<Answer(const SeenRequest&)>;
  explicit TestServer(const std::string& address = "127.0.0.1");
  ~TestServer();
  void route(const std::string& path, Handler h);
  std::string base() const;  // "http://127.0.0.1:port"
  int port() const { return port_; }
  int connections() const { return connections_; }
  int requests(const std::string& path) const;
  SeenRequest last(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string address_;
  int port_ = 0;
  std::atomic<int> connections_{0};
};

// A name server on UDP loopback: A records for the names it knows, silence for the names
// marked silent (a server that never answers), "no such name" for the rest.
class DnsServer {
 public:
  DnsServer();
  ~DnsServer();
  void answer(const std::string& name, const std::string& ipv4);
  void silence(const std::string& suffix);  // every name ending in it goes unanswered
  std::string address() const;              // "127.0.0.1:port" for Options::dnsServers
  int questions() const { return questions_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<int> questions_{0};
};

// How many HTTP loops the service under test runs unless a test picks its own number:
// $ORVIX_TEST_LOOPS, else 3, so every test crosses loops whatever the machine's cores.
unsigned testLoops();

// The service on its own loop thread (and testLoops() - 1 more of its own); stopped
// (gracefully) by the destructor.
class ServiceUnderTest {
 public:
  explicit ServiceUnderTest(Options opt);
  ~ServiceUnderTest();
  const std::string& base() const { return base_; }
  // Graceful shutdown as on SIGTERM; returns once the service has finished.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string base_;
};

struct HttpResult {
  long status = 0;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};
HttpResult httpGet(const std::string& url, long timeoutMs = 30000);
// A GET with header lines of the caller's own ("Name: value"; "Host: …" replaces curl's).
HttpResult httpGetWith(const std::string& url, const std::vector<std::string>& headerLines);
HttpResult httpPost(const std::string& url, const std::string& body, long timeoutMs = 30000);
std::string encodeComponent(const std::string& s);

// Compression for fixtures.
std::string gzipOf(const std::string& data);
std::string brotliOf(const std::string& data);
std::string gzipBomb(size_t zeroBytes);  // a small gzip stream that decodes to `zeroBytes` zeros

}  // namespace orvix::service::testing
