// The executable itself: the ready line, the access log, graceful shutdown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "test_server.hpp"

using namespace orvix::service;
using namespace orvix::service::testing;

namespace {

// The service binary as a child process with stdout and stderr captured.
struct Child {
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string base, log;

  explicit Child(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--threads") == args.end())
      args.insert(args.end(), {"--threads", std::to_string(testLoops())});
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0) throw std::runtime_error("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(o[1], 1);
      dup2(e[1], 2);
      std::vector<char*> argv;
      std::string bin = ORVIX_SERVICE_BIN;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    if (line.rfind("listening ", 0) == 0) base = line.substr(10);
  }
  int stop(int sig) {
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    char buf[4096];
    ssize_t n;
    while ((n = read(err, buf, sizeof buf)) > 0) log.append(buf, size_t(n));
    close(out);
    close(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// The peak resident memory of a process, in kB.
long peakRssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A request on a plain socket, already sent; -1 when the service cannot be reached.
int sendGet(const std::string& base, const std::string& target) {
  const auto hostPort = base.substr(base.find("//") + 2);
  const auto colon = hostPort.rfind(':');
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(hostPort.substr(colon + 1))));
  inet_pton(AF_INET, hostPort.substr(0, colon).c_str(), &a.sin_addr);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + hostPort + "\r\nConnection: close\r\n\r\n";
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The reply is counted, not kept, so the test's own memory stays out of the figures.
struct RawReply {
  int status = 0;
  size_t bytes = 0;
};
RawReply rawGet(const std::string& base, const std::string& target) {
  RawReply r;
  int fd = sendGet(base, target);
  if (fd < 0) return r;
  std::string head;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
    if (head.size() < 64) head.append(buf, size_t(std::min<ssize_t>(n, 64)));
    r.bytes += size_t(n);
  }
  ::close(fd);
  if (head.rfind("HTTP/1.1 ", 0) == 0) r.status = std::stoi(head.substr(9, 3));
  return r;
}

std::string fetchTarget(const std::string& url) { return "/api/ranking?a=fetch&u=" + encodeComponent(url); }

TEST(Process, AnnouncesItselfLogsWithoutSecretsAndStopsOnSignal) {
  TestServer serper;
  serper.route("/search", [](const SeenRequest&) { return Answer{403, {}, "{}"}; });
  for (int sig : {SIGTERM, SIGINT}) {
    Child svc({"--port", "0", "--serper-url", serper.base() + "/search"});
    ASSERT_EQ(svc.base.rfind("http://127.0.0.1:", 0), 0u) << svc.base;
    EXPECT_EQ(httpGet(svc.base + "/healthz").status, 200);
    httpPost(svc.base + "/api/ranking?a=serp", R"({"key":"sekret-key-123","q":"geheimer begriff"})");
    httpGet(svc.base + "/api/ranking?a=fetch&u=" + encodeComponent("http://127.0.0.1:9/private?token=abc"));
    EXPECT_EQ(svc.stop(sig), 0);
    EXPECT_NE(svc.log.find(" healthz - 200 "), std::string::npos) << svc.log;
    EXPECT_NE(svc.log.find(" serp - 502 upstream=403 "), std::string::npos) << svc.log;
    EXPECT_NE(svc.log.find(" fetch 127.0.0.1 200 "), std::string::npos) << svc.log;
    for (const char* secret : {"sekret-key-123", "geheimer", "token=abc", "/private"})
      EXPECT_EQ(svc.log.find(secret), std::string::npos) << secret << " leaked into " << svc.log;
  }
}

TEST(Process, RefusesBadFlags) {
  Child svc({"--port", "no-number"});
  EXPECT_TRUE(svc.base.empty());
  EXPECT_EQ(svc.stop(0), 2);
  EXPECT_NE(svc.log.find("--help"), std::string::npos) << svc.log;
}

// /healthz asked every 10 ms until `done`: how often it was asked, and how often it was not
// answered within its time-out. How fast it answers is the benchmark's figure (bench/service/run):
// on a shared machine a timed limit here would fail for the machine's load, not the service's.
struct HealthChecks {
  int asked = 0, unanswered = 0;
};
HealthChecks checkHealth(const std::string& base, const std::atomic<bool>& done) {
  HealthChecks h;
  while (!done) {
    ++h.asked;
    if (httpGet(base + "/healthz", 5000).status != 200) ++h.unanswered;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return h;
}

// A gzip file of 1 MiB that expands to 1 GiB of zeros, asked for 24 times at once: every
// zero becomes six bytes of JSON escape, so only the reply's own bound and the shared byte
// budget keep the service small. Inflating them must not hold up anybody else's request.
TEST(Load, TwentyFourGzipBombsAtOnceStaySmall) {
  TestServer origin;
  origin.route("/bomb", [](const SeenRequest&) {
    static const std::string bomb = gzipBomb(size_t(1) << 30);
    return Answer{200, {{"Content-Type", "text/html"}, {"Content-Encoding", "gzip"}}, bomb};
  });
  Child svc({"--port", "0", "--allow-private", "--access-log", "false"});
  ASSERT_FALSE(svc.base.empty());
  std::atomic<bool> bombsDone{false};
  auto health = std::async(std::launch::async, [&] { return checkHealth(svc.base, bombsDone); });
  std::vector<std::future<RawReply>> replies;
  for (int i = 0; i < 24; ++i)
    replies.push_back(std::async(std::launch::async, [&] { return rawGet(svc.base, fetchTarget(origin.base() + "/bomb")); }));
  for (auto& f : replies) f.wait();
  bombsDone = true;
  const HealthChecks checks = health.get();
  int answered = 0;
  for (auto& f : replies) {
    auto r = f.get();
    EXPECT_TRUE(r.status == 200 || r.status == 503) << r.status;
    if (r.status != 200) continue;
    ++answered;
    EXPECT_LE(r.bytes, (9u << 20) + 1024) << "the reply, not only the body, is bounded";
  }
  EXPECT_GT(answered, 0);
  const long peak = peakRssKb(svc.pid);
  EXPECT_EQ(svc.stop(SIGTERM), 0);
  EXPECT_LT(peak, 300 * 1024) << "peak RSS " << peak / 1024 << " MB";
  EXPECT_GT(checks.asked, 0);
  EXPECT_EQ(checks.unanswered, 0) << "of " << checks.asked << " /healthz asked meanwhile";
}

// Clients that hang up while their fetch waits for a silent origin free their slots at once,
// instead of after the fetch time-out.
TEST(Load, ClientsThatHangUpFreeTheirFetches) {
  TestServer origin;
  origin.route("/hang", [](const SeenRequest&) { return Answer{200, {}, "", Answer::Kind::hang}; });
  origin.route("/page", [](const SeenRequest&) { return Answer{200, {}, "ok"}; });
  Child svc({"--port", "0", "--allow-private", "--access-log", "false", "--max-fetches", "8", "--queue-wait-ms", "300",
             "--fetch-timeout-ms", "30000"});
  ASSERT_FALSE(svc.base.empty());
  std::vector<int> gone;
  for (int i = 0; i < 8; ++i) gone.push_back(sendGet(svc.base, fetchTarget(origin.base() + "/hang")));
  while (origin.requests("/hang") < 8) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int fd : gone) ::close(fd);

  RawReply after;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (after.status != 200 && std::chrono::steady_clock::now() < until)
    after = rawGet(svc.base, fetchTarget(origin.base() + "/page"));
  EXPECT_EQ(after.status, 200) << "every slot still held by a client that has gone";
  EXPECT_EQ(svc.stop(SIGTERM), 0);
}

TEST(Shutdown, FinishesRequestsInFlightThenStops) {
  TestServer origin;
  origin.route("/slow", [](const SeenRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return Answer{200, {}, "fertig"};
  });
  Options o;
  o.allowPrivate = true;
  ServiceUnderTest svc(o);
  auto pending = std::async(std::launch::async, [&] {
    return httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(origin.base() + "/slow"));
  });
  while (origin.requests("/slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  svc.stop();
  auto r = pending.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.json()["body"], "fertig");
  EXPECT_EQ(httpGet(svc.base() + "/healthz", 2000).status, 0) << "no longer accepting";
}

TEST(Shutdown, GivesUpOnStuckRequestsAfterTheGracePeriod) {
  TestServer origin;
  origin.route("/hang", [](const SeenRequest&) { return Answer{200, {}, "", Answer::Kind::hang}; });
  Options o;
  o.allowPrivate = true;
  o.shutdownGrace = std::chrono::milliseconds(300);
  ServiceUnderTest svc(o);
  auto pending = std::async(std::launch::async, [&] {
    return httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(origin.base() + "/hang"));
  });
  while (origin.requests("/hang") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto t0 = std::chrono::steady_clock::now();
  svc.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(pending.get().status, 0) << "the stuck request is dropped, not answered";
}

}  // namespace
