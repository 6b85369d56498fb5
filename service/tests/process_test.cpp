// The executable itself: the ready line, the access log, graceful shutdown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
