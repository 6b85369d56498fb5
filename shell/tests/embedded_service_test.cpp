// The companion service inside the host: its own port and secret per start, reached by
// cw_fetch with that secret, and gone once stopped.
#include "cw_fetch.h"
#include "embedded_service.h"
#include "test_server.h"

#include "platform/os.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace orvix {
namespace {

using testing::Connection;
using testing::Request;
using testing::TestServer;

std::string encode(const std::string& s) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool portOpen(int port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

TEST(EmbeddedService, EachStartHasItsOwnPortAndSecretAndAnswersOnlyWithIt) {
  TestServer site([](const Request&, Connection& c) { c.send(testing::answer(200, "<h1>Staging</h1>")); });
  EmbeddedService one, two;
  std::string error;
  // Two services started side by side on the same host must end up with different bases and
  // different secrets.
  ASSERT_TRUE(one.start("127.0.0.1", {}, error)) << error;
  ASSERT_TRUE(two.start("127.0.0.1", {}, error)) << error;
  const std::regex shape(R"(http://127\.0\.0\.1:(\d+)/)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(one.base(), m, shape)) << one.base();
  const int port = std::stoi(m[1]);
  // Both bases use the same host, so different bases here mean different ports.
  EXPECT_NE(one.base(), two.base());
  // The secret is 64 lowercase hex characters.
  EXPECT_TRUE(std::regex_match(one.secret(), std::regex("[0-9a-f]{64}")));
  EXPECT_NE(one.secret(), two.secret());

  // The user's own staging server on this machine: fetched, with the secret only.
  const std::string ask = one.base() + "api/ranking?a=fetch&u=" + encode(site.base()) + "&src=user";
  // cwFetch itself succeeds here, since the call is asserted true. The refusal shows up as status
  // 403 in the answer, not as a transport error.
  auto refused = cwFetch({ask, "GET", std::nullopt, {}}, one.base());
  ASSERT_TRUE(refused) << refused.error;
  EXPECT_EQ((*refused.value)["status"], 403);
  // Passing the second instance's secret to the first instance is refused the same way as passing
  // no secret at all.
  auto foreign = cwFetch({ask, "GET", std::nullopt, {}}, one.base(), kBodyLimit, kTimeLimit, std::chrono::steady_clock::now(), two.secret());
  ASSERT_TRUE(foreign) << foreign.error;
  EXPECT_EQ((*foreign.value)["status"], 403) << "another window's secret opens nothing";
  // Neither refused call reached the site, so the secret is checked before any outbound fetch is
  // made.
  EXPECT_TRUE(site.requests().empty());

  // With its own secret and src=user, the service fetches the loopback site for the caller, and
  // the site records exactly one request.
  auto served = cwFetch({ask, "GET", std::nullopt, {}}, one.base(), kBodyLimit, kTimeLimit, std::chrono::steady_clock::now(), one.secret());
  ASSERT_TRUE(served) << served.error;
  EXPECT_EQ((*served.value)["status"], 200);
  EXPECT_EQ(site.requests().size(), 1u);

  // Taken from a page instead of typed by the user: refused, as the address is private.
  auto fromContent = cwFetch({one.base() + "api/ranking?a=fetch&u=" + encode(site.base()), "GET", std::nullopt, {}},
                             one.base(), kBodyLimit, kTimeLimit, std::chrono::steady_clock::now(), one.secret());
  ASSERT_TRUE(fromContent) << fromContent.error;
  EXPECT_EQ(site.requests().size(), 1u);

  // Right before stop() the port accepts connections; right after, a connect fails.
  EXPECT_TRUE(portOpen(port));
  one.stop();
  EXPECT_FALSE(portOpen(port)) << "stopped means the port is closed";
  // A second stop() on a stopped service is called here and must not fail or crash.
  one.stop();  // a second stop is harmless
}

// The service's own loop threads beside the first ("http-1", …) in this process; counted where the
// system lists a process's threads by name (Linux), 0 elsewhere.
int httpLoopThreads() {
  // The error_code overload of directory_iterator reports a missing /proc/self/task through ec and
  // yields no entries. That is how the count comes out 0 where the directory does not exist.
  int n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // rfind with position 0 is a starts-with test. The bool adds 1 for each thread whose name
    // begins with "http-".
    n += name.rfind("http-", 0) == 0;
  }
  return n;
}

TEST(EmbeddedService, TakesTheServiceSettingsFromTheEnvironmentButNotWhomItServesOrFetches) {
  TestServer serper([](const Request&, Connection& c) { c.send(testing::answer(200, R"({"organic":[]})")); });
  TestServer site([](const Request&, Connection& c) { c.send(testing::answer(200, "<h1>LAN</h1>")); });
  // The four variables are set only around start(): they are read during start, not later.
  service::os::setEnvironment("ORVIX_SERVICE_SERPER_URL", (serper.base() + "search").c_str());
  service::os::setEnvironment("ORVIX_SERVICE_ALLOW_PRIVATE", "true");
  service::os::setEnvironment("ORVIX_SERVICE_PORT", "1");
  service::os::setEnvironment("ORVIX_SERVICE_THREADS", "4");
  const int loopsBefore = httpLoopThreads();
  EmbeddedService svc;
  std::string error;
  const bool started = svc.start("127.0.0.1", {}, error);
  // They are handed nullptr right after start and before the ASSERT. A failed start therefore
  // still leaves nothing behind for later tests.
  service::os::setEnvironment("ORVIX_SERVICE_SERPER_URL", nullptr);
  service::os::setEnvironment("ORVIX_SERVICE_ALLOW_PRIVATE", nullptr);
  service::os::setEnvironment("ORVIX_SERVICE_PORT", nullptr);
  service::os::setEnvironment("ORVIX_SERVICE_THREADS", nullptr);
  ASSERT_TRUE(started) << error;
  // The PORT variable does not pin the port: the base is not port 1.
  EXPECT_NE(svc.base(), "http://127.0.0.1:1/");
  // The THREADS variable of 4 adds no "http-" threads beyond those counted before start.
  EXPECT_EQ(httpLoopThreads(), loopsBefore) << "one user: the app's service keeps its single loop";

  // The search action posts to the address taken from the environment, and the fake endpoint sees
  // exactly one request.
  auto serp = cwFetch({svc.base() + "api/ranking?a=serp", "POST", R"({"key":"k","q":"tischler"})",
                       {{"content-type", "application/json"}}},
                      svc.base(), kBodyLimit, kTimeLimit, std::chrono::steady_clock::now(), svc.secret());
  ASSERT_TRUE(serp) << serp.error;
  EXPECT_EQ((*serp.value)["status"], 200);
  EXPECT_EQ(serper.requests().size(), 1u) << "the Serper address came from the environment";

  // Even with ALLOW_PRIVATE set, a fetch without src=user leaves the loopback site untouched.
  auto fromContent = cwFetch({svc.base() + "api/ranking?a=fetch&u=" + encode(site.base()), "GET", std::nullopt, {}},
                             svc.base(), kBodyLimit, kTimeLimit, std::chrono::steady_clock::now(), svc.secret());
  ASSERT_TRUE(fromContent) << fromContent.error;
  EXPECT_TRUE(site.requests().empty()) << "ORVIX_SERVICE_ALLOW_PRIVATE does not open the user's network to content";
}

// Only a loopback address may stand in for a public one: anything else would open a real
// network to content that was meant to stay outside the user's own.
TEST(EmbeddedService, OnlyLoopbackAddressesStandInForPublicOnes) {
  struct Case {
    const char* address;
    bool starts;
  } cases[] = {
      {"127.0.0.2", true}, {"::1", true}, {"10.0.0.1", false}, {"192.168.1.20", false},
      {"169.254.169.254", false}, {"0.0.0.0", false}, {"keine-adresse", false},
  };
  for (const auto& c : cases) {
    EmbeddedService svc;
    std::string error;
    EXPECT_EQ(svc.start("127.0.0.1", {c.address}, error), c.starts) << c.address << ": " << error;
    // When start refuses, the error text names the address that was refused.
    if (!c.starts) EXPECT_NE(error.find(c.address), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace orvix
