// The fetch action against a TLS origin started as a separate process (POSIX only: it forks
// openssl s_server).
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "test_server.hpp"

using namespace orvix::service;
using namespace orvix::service::testing;

// A TLS origin with a self-signed certificate (openssl s_server): the certificate must be
// checked, so the fetch fails with the HTTPS message instead of reading the page.
TEST(FetchTls, UntrustedCertificatesAreRefused) {
  char dir[] = "/tmp/orvix-tls-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string d = dir;
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + d +
                         "/key.pem -out " + d + "/cert.pem >/dev/null 2>&1").c_str()),
            0);
  int port;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    port = a.local_endpoint().port();
  }
  pid_t pid = fork();
  if (pid == 0) {
    execlp("openssl", "openssl", "s_server", "-quiet", "-www", "-accept", ("127.0.0.1:" + std::to_string(port)).c_str(),
           "-cert", (d + "/cert.pem").c_str(), "-key", (d + "/key.pem").c_str(), nullptr);
    _exit(127);
  }
  for (int i = 0; i < 100; ++i) {  // until it accepts
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (!ec) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Options o;
  o.allowPrivate = true;
  ServiceUnderTest svc(o);
  auto r = httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent("https://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(r.status, 200);
  auto j = r.json();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::system(("rm -rf " + d).c_str());
  EXPECT_EQ(j["ok"], false) << j.dump();
  EXPECT_EQ(j["error"], "Die sichere Verbindung (HTTPS) zur Seite ist fehlgeschlagen.");
  // The site has TLS, only its certificate is bad: no reason to try http.
  EXPECT_FALSE(j.contains("reason")) << j.dump();
}
