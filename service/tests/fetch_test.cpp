// The fetch action against origin servers of our own on loopback.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>
#include <zlib.h>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "fetch.hpp"
#include "test_server.hpp"

using namespace orvix::service;
using namespace orvix::service::testing;
using nlohmann::json;

namespace {

const std::string kPage = "<!doctype html><html><head><title>Grüße</title></head><body><h1>Hallo</h1></body></html>";

Answer html(std::string body, std::string contentType = "text/html; charset=utf-8", int status = 200) {
  return Answer{status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
}
Answer redirect(int status, std::string location) {
  return Answer{status, {{"Location", std::move(location)}}, ""};
}

long vmHighWaterKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// `chosen`: the user typed the address (src=user), as opposed to one taken from a page.
json fetchVia(const ServiceUnderTest& svc, const std::string& url, bool chosen = false) {
  auto r = httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(url) + (chosen ? "&src=user" : ""));
  EXPECT_EQ(r.status, 200) << url;
  auto j = r.json();
  EXPECT_TRUE(j.is_object()) << r.body.substr(0, 200);
  return j;
}

// What a plain HTTP server on the https port reads as. Wine's Schannel reports such a peer as a
// handshake that ended, the same as a reset, so there it is no sign of a missing TLS; Windows'
// own Schannel names it (SEC_E_INVALID_TOKEN), which the manual Windows check covers.
const char* plainPeerReason() {
#ifdef _WIN32
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) return nullptr;
#endif
  return "notls";
}

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    origin.route("/page", [](const SeenRequest&) {
      Answer a = html(kPage);
      a.headers.push_back({"X-Robots-Tag", "noindex"});
      a.headers.push_back({"Set-Cookie", "a=1"});
      a.headers.push_back({"Set-Cookie", "b=2"});
      return a;
    });
    origin.route("/echo-ua", [](const SeenRequest& r) {
      return html(r.headers.count("user-agent") ? r.headers.at("user-agent") : "", "text/plain");
    });
    origin.route("/r/rel", [](const SeenRequest&) { return redirect(301, "abs"); });
    origin.route("/r/abs", [this](const SeenRequest&) { return redirect(302, origin.base() + "/page"); });
    origin.route("/see-other", [](const SeenRequest&) { return redirect(303, "/page"); });
    origin.route("/loop", [](const SeenRequest&) { return redirect(302, "/loop"); });
    origin.route("/no-location", [](const SeenRequest&) { return Answer{302, {}, "moved, but where?"}; });
    for (int n = 0; n <= 11; ++n)
      origin.route("/chain/" + std::to_string(n), [n](const SeenRequest&) {
        return n == 0 ? html(kPage) : redirect(307, "/chain/" + std::to_string(n - 1));
      });
    origin.route("/gzip", [](const SeenRequest& r) {
      EXPECT_NE(r.headers.at("accept-encoding").find("gzip"), std::string::npos);
      Answer a = html(gzipOf(kPage));
      a.headers.push_back({"Content-Encoding", "gzip"});
      return a;
    });
    origin.route("/br", [](const SeenRequest& r) {
      EXPECT_NE(r.headers.at("accept-encoding").find("br"), std::string::npos);
      Answer a = html(brotliOf(kPage));
      a.headers.push_back({"Content-Encoding", "br"});
      return a;
    });
    origin.route("/latin1-header", [](const SeenRequest&) {
      return html("<p>Gr\xFC\xDF" "e aus K\xF6ln</p>", "text/html; charset=ISO-8859-1");
    });
    origin.route("/cp1252-meta", [](const SeenRequest&) {
      return html("<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1252\">"
                  "</head><body>\x84Stra\xDF" "e\x93 \x80 5</body></html>",
                  "text/html");
    });
    origin.route("/latin1-undeclared", [](const SeenRequest&) { return html("<p>Gr\xFC\xDF" "e</p>", "text/html"); });
    origin.route("/bom", [](const SeenRequest&) { return html("\xEF\xBB\xBF<p>Grüße</p>", "text/html"); });
    origin.route("/missing", [](const SeenRequest&) { return html("<h1>Nicht gefunden</h1>", "text/html", 404); });
    origin.route("/broken", [](const SeenRequest&) { return html("<h1>Fehler</h1>", "text/html", 500); });
    origin.route("/reset", [](const SeenRequest&) { return Answer{200, {}, "", Answer::Kind::reset}; });
    origin.route("/big", [](const SeenRequest&) { return html("<html>" + std::string(20u << 20, 'a')); });
    origin.route("/bomb", [](const SeenRequest&) {
      static const std::string bomb = gzipBomb(size_t(1) << 30);
      Answer a = html(bomb);
      a.headers.push_back({"Content-Encoding", "gzip"});
      return a;
    });
    origin.route("/r/slow", [](const SeenRequest&) { return redirect(302, "/slow"); });
    origin.route("/slow", [](const SeenRequest&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return html(kPage);
    });
  }

  Options devOptions() {
    Options o;
    o.allowPrivate = true;
    return o;
  }

  TestServer origin;
};

TEST_F(Fetch, AnswersWithTheFetchResult) {
  ServiceUnderTest svc(devOptions());
  auto j = fetchVia(svc, origin.base() + "/page");
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["status"], 200);
  EXPECT_EQ(j["url"], origin.base() + "/page");
  EXPECT_EQ(j["body"], kPage);
  EXPECT_EQ(j["size"], kPage.size());
  EXPECT_EQ(j["redirects"], 0);
  EXPECT_EQ(j["truncated"], false);
  EXPECT_TRUE(j["ms"].is_number_integer());
  EXPECT_EQ(j["headers"]["x-robots-tag"], "noindex");
  EXPECT_EQ(j["headers"]["set-cookie"], "a=1") << "the first value of a repeated header";
  EXPECT_EQ(j["headers"]["content-type"], "text/html; charset=utf-8");
  EXPECT_FALSE(j.contains("error"));

  auto ua = fetchVia(svc, origin.base() + "/echo-ua");
  EXPECT_EQ(ua["body"], "Mozilla/5.0 (compatible; OrvixRanking/1.0)");
}

TEST_F(Fetch, BodyTextSurvivesJsonEscaping) {
  const std::string tricky = std::string("<p title=\"a\\b\">\t1\r\n2 \x01\x1f \x7f ü € 😀 \"body\":\"\"</p>");
  origin.route("/tricky", [tricky](const SeenRequest&) {
    Answer a = html(tricky);
    a.headers.push_back({"Body", ""});  // a header that looks like the body's key
    return a;
  });
  ServiceUnderTest svc(devOptions());
  auto j = fetchVia(svc, origin.base() + "/tricky");
  EXPECT_EQ(j["body"], tricky);
  EXPECT_EQ(j["headers"]["body"], "");
  EXPECT_EQ(j["redirects"], 0);
  EXPECT_EQ(j["truncated"], false);
}

TEST_F(Fetch, FollowsRedirectsAndReportsTheFinalAddress) {
  ServiceUnderTest svc(devOptions());
  struct Case { std::string path; bool ok; int redirects; const char* error; };
  const Case cases[] = {
      {"/r/rel", true, 2, nullptr},  // relative, then absolute
      {"/see-other", true, 1, nullptr},
      {"/chain/10", true, 10, nullptr},
      {"/chain/11", false, 10, "Zu viele Weiterleitungen (mehr als 10)."},
      {"/loop", false, 10, "Zu viele Weiterleitungen (mehr als 10)."},
  };
  for (const auto& c : cases) {
    auto j = fetchVia(svc, origin.base() + c.path);
    EXPECT_EQ(j["ok"], c.ok) << c.path;
    EXPECT_EQ(j["redirects"], c.redirects) << c.path;
    if (c.ok) {
      EXPECT_EQ(j["status"], 200) << c.path;
      EXPECT_EQ(j["body"], kPage) << c.path;
      EXPECT_NE(j["url"].get<std::string>().find(c.path == "/chain/10" ? "/chain/0" : "/page"), std::string::npos)
          << c.path;
    } else {
      EXPECT_EQ(j["error"], c.error) << c.path;
    }
  }
  auto bare = fetchVia(svc, origin.base() + "/no-location");
  EXPECT_EQ(bare["ok"], true) << "a 3xx without Location is the final response";
  EXPECT_EQ(bare["status"], 302);
}

TEST_F(Fetch, AskedNotToFollowItAnswersWithTheRedirectAndWhereItLeads) {
  std::atomic<int> hits{0};
  origin.route("/count", [&hits](const SeenRequest&) { ++hits; return html(kPage); });
  origin.route("/to-count", [](const SeenRequest&) { return redirect(301, "count?x=1"); });
  ServiceUnderTest svc(devOptions());
  auto r = httpGet(svc.base() + "/api/ranking?a=fetch&follow=0&u=" + encodeComponent(origin.base() + "/to-count"));
  auto j = r.json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["status"], 301);
  EXPECT_EQ(j["redirects"], 0);
  EXPECT_EQ(j["location"], origin.base() + "/count?x=1") << "resolved against the hop that sent it";
  EXPECT_EQ(hits.load(), 0) << "the target is left to the caller";
}

TEST_F(Fetch, HeadAsksForTheHeadersOnly) {
  std::string method;
  origin.route("/file.js", [&method](const SeenRequest& r) {
    method = r.method;
    return html("void 0;", "text/javascript");
  });
  ServiceUnderTest svc(devOptions());
  auto j = httpGet(svc.base() + "/api/ranking?a=fetch&m=head&u=" + encodeComponent(origin.base() + "/file.js")).json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["status"], 200);
  EXPECT_EQ(j["body"], "");
  EXPECT_EQ(method, "HEAD");
}

TEST_F(Fetch, TimeIsMeasuredToTheFirstByteOfTheFinalResponse) {
  ServiceUnderTest svc(devOptions());
  auto j = fetchVia(svc, origin.base() + "/r/slow");
  EXPECT_EQ(j["redirects"], 1);
  EXPECT_GE(j["ms"].get<long>(), 300) << "the slow final hop is inside the measurement";
  EXPECT_LT(j["ms"].get<long>(), 5000);
}

TEST_F(Fetch, DecodesCompressedBodies) {
  ServiceUnderTest svc(devOptions());
  for (const char* path : {"/gzip", "/br"}) {
    auto j = fetchVia(svc, origin.base() + path);
    EXPECT_EQ(j["ok"], true) << path;
    EXPECT_EQ(j["body"], kPage) << path;
    EXPECT_EQ(j["size"], kPage.size()) << path << ": size counts decoded bytes";
  }
}

TEST_F(Fetch, TurnsLegacyCharsetsIntoUtf8) {
  ServiceUnderTest svc(devOptions());
  struct Case { const char* path; std::string body; };
  const Case cases[] = {
      {"/latin1-header", "<p>Grüße aus Köln</p>"},
      {"/cp1252-meta", "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=windows-1252\">"
                       "</head><body>„Straße“ € 5</body></html>"},
      {"/latin1-undeclared", "<p>Gr\xEF\xBF\xBD\xEF\xBF\xBD" "e</p>"},
      {"/bom", "<p>Grüße</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetchVia(svc, origin.base() + c.path)["body"], c.body) << c.path;
}

TEST_F(Fetch, ErrorPagesAreAnalysedNotFailures) {
  ServiceUnderTest svc(devOptions());
  auto missing = fetchVia(svc, origin.base() + "/missing");
  EXPECT_EQ(missing["ok"], true);
  EXPECT_EQ(missing["status"], 404);
  EXPECT_EQ(missing["body"], "<h1>Nicht gefunden</h1>");
  auto broken = fetchVia(svc, origin.base() + "/broken");
  EXPECT_EQ(broken["ok"], true);
  EXPECT_EQ(broken["status"], 500);
}

TEST_F(Fetch, FailuresAreGermanMessages) {
  Options o = devOptions();
  // Long enough for a TLS handshake with a plain HTTP server under ThreadSanitizer on a busy machine.
  o.fetchTimeoutMs = 1500;
  origin.route("/hang", [](const SeenRequest&) { return Answer{200, {}, "", Answer::Kind::hang}; });
  ServiceUnderTest svc(o);
  std::string refusedBase;
  {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    refusedBase = "http://127.0.0.1:" + std::to_string(a.local_endpoint().port());
  }  // closed again: nothing listens there any more
  const auto https = [](std::string base) { return "https" + base.substr(4); };
  // `reason` "notls": an https address where no TLS connection could be made at all, so the
  // page may try http; never for http addresses or other failures.
  struct Case { std::string url; const char* error; const char* reason; };
  std::vector<Case> cases = {
      {origin.base() + "/hang", "Die Seite hat nicht rechtzeitig geantwortet.", nullptr},
      {origin.base() + "/reset", "Die Verbindung zur Seite wurde unterbrochen.", nullptr},
      {refusedBase + "/", "Keine Verbindung zur Seite möglich.", nullptr},
      {https(refusedBase) + "/", "Keine Verbindung zur Seite möglich.", "notls"},
      {https(origin.base()) + "/", "Die sichere Verbindung (HTTPS) zur Seite ist fehlgeschlagen.", plainPeerReason()},
      {"not a url", "Die Adresse ist ungültig.", nullptr},
  };
  for (const auto& c : cases) {
    auto started = std::chrono::steady_clock::now();
    auto j = fetchVia(svc, c.url);
    EXPECT_EQ(j["ok"], false) << c.url;
    EXPECT_EQ(j["error"], c.error) << c.url;
    EXPECT_EQ(j.contains("reason") ? j["reason"].get<std::string>() : "", c.reason ? c.reason : "") << c.url;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.url;
  }
}

TEST_F(Fetch, LargePagesAreCutAtTheCap) {
  ServiceUnderTest svc(devOptions());
  auto j = fetchVia(svc, origin.base() + "/big");
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["status"], 200);
  EXPECT_EQ(j["truncated"], true);
  EXPECT_EQ(j["size"], 8u << 20);
  EXPECT_EQ(j["body"].get<std::string>().size(), 8u << 20);
}

// Inflates the whole stream: the fixture must really expand to what it claims.
size_t inflatedSize(const std::string& gz, bool& complete) {
  z_stream z{};
  inflateInit2(&z, 15 + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  std::vector<Bytef> buf(1 << 20);
  size_t total = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = buf.data();
    z.avail_out = uInt(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    total += buf.size() - z.avail_out;
  }
  complete = rc == Z_STREAM_END;  // the trailer's CRC and length checked by zlib
  inflateEnd(&z);
  return total;
}

TEST_F(Fetch, GzipBombStaysSmall) {
  // The construction checked in full on a smaller instance; the fetch gets the GiB.
  bool complete = false;
  ASSERT_EQ(inflatedSize(gzipBomb(size_t(48) << 20), complete), size_t(48) << 20);
  ASSERT_TRUE(complete);
  ASSERT_LT(gzipBomb(size_t(1) << 30).size(), 2u << 20);
  ServiceUnderTest svc(devOptions());
  const long before = vmHighWaterKb();
  auto j = fetchVia(svc, origin.base() + "/bomb");
  const long after = vmHighWaterKb();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["truncated"], true);
  EXPECT_EQ(j["size"], 8u << 20);
  // 1 GiB decoded would show here; the cap keeps the peak to a few copies of 8 MiB.
  EXPECT_LT(after - before, 200 * 1024) << "peak memory grew by " << (after - before) << " kB";
}

// Addresses strangers type, with private targets refused. 127.0.0.2 stands in for a
// public server; everything on 127.0.0.1 stands for what must never be reached.
class Guard : public ::testing::Test {
 protected:
  Guard() : publicOrigin("127.0.0.2") {
    privateOrigin.route("/page", [](const SeenRequest&) { return html("secret"); });
    publicOrigin.route("/page", [](const SeenRequest&) { return html(kPage); });
    publicOrigin.route("/to-loopback", [this](const SeenRequest&) {
      return redirect(302, privateOrigin.base() + "/page");
    });
    publicOrigin.route("/to-file", [](const SeenRequest&) { return redirect(302, "file:///etc/passwd"); });
    privateOrigin.route("/hop", [](const SeenRequest&) { return redirect(302, "/page"); });
    privateOrigin.route("/to-public", [this](const SeenRequest&) {
      return redirect(302, "http://public.test:" + std::to_string(publicOrigin.port()) + "/page");
    });
    // The page's parser reads evil.test here; libcurl alone would read public.test.
    publicOrigin.route("/to-backslash", [this](const SeenRequest&) {
      const std::string port = std::to_string(publicOrigin.port());
      return redirect(302, "http://evil.test:" + port + "\\@public.test:" + port + "/page");
    });
    publicOrigin.route("/to-mixed", [this](const SeenRequest&) {
      return redirect(302, "http://mixed.test:" + std::to_string(publicOrigin.port()) + "/page");
    });
    opt.allowPrivate = false;
    opt.exemptAddresses = {boost::asio::ip::make_address("127.0.0.2")};
    // Asked on whichever loop serves the request.
    opt.resolve = [this](const std::string& host, ResolveDone done) {
      std::unique_lock lock(lookupsMutex);
      const int asked = ++lookups[host];
      lock.unlock();
      using boost::asio::ip::make_address;
      if (host == "public.test") return done({make_address("127.0.0.2")});
      if (host == "evil.test") return done({make_address("127.0.0.1")});
      if (host == "mixed.test") return done({make_address("127.0.0.2"), make_address("10.0.0.1")});
      if (host == "rebind.test") {  // public once, loopback on every later lookup
        bool first = asked == 1;
        return done({make_address(first ? "127.0.0.2" : "127.0.0.1")});
      }
      if (host == "localhost") return done({make_address("127.0.0.1"), make_address("::1")});
      done({});
    };
  }
  TestServer privateOrigin;
  TestServer publicOrigin;
  Options opt;
  std::mutex lookupsMutex;
  std::map<std::string, int> lookups;
  int lookedUp(const std::string& host) {
    std::lock_guard lock(lookupsMutex);
    return lookups[host];
  }
};

TEST_F(Guard, RefusesEveryPrivateTarget) {
  ServiceUnderTest svc(opt);
  const std::string p = std::to_string(privateOrigin.port());
  const std::string pub = "http://public.test:" + std::to_string(publicOrigin.port());
  const std::string notPublic = kNotPublic;
  const std::string badScheme = "Nur http- und https-Adressen werden abgerufen.";
  struct Case { std::string url; std::string error; };
  const Case cases[] = {
      {"http://127.0.0.1:" + p + "/page", notPublic},
      {"http://localhost:" + p + "/page", notPublic},
      {"http://[::1]:" + p + "/page", notPublic},
      {"http://10.0.0.1/", notPublic},
      {"http://169.254.169.254/latest/meta-data/", notPublic},
      {"http://2130706433:" + p + "/page", notPublic},
      {"http://0x7f.1:" + p + "/page", notPublic},
      {"http://[::ffff:127.0.0.1]:" + p + "/page", notPublic},
      {"http://evil.test:" + p + "/page", notPublic},
      {"http://mixed.test:" + std::to_string(publicOrigin.port()) + "/page", notPublic},
      {pub + "/to-loopback", notPublic},
      {pub + "/to-file", badScheme},
      {pub + "/to-backslash", notPublic},
      {pub + "/to-mixed", notPublic},
      {"http://evil.test:" + std::to_string(publicOrigin.port()) + "\\@" + pub.substr(7) + "/page", notPublic},
      {"http://user:pw@" + pub.substr(7) + "/page", "Adressen mit Benutzername oder Passwort werden nicht abgerufen."},
      {"file:///etc/passwd", badScheme},
      {"gopher://public.test/", badScheme},
      {"ftp://public.test/", badScheme},
  };
  for (const auto& c : cases) {
    for (bool chosen : {false, true}) {
      auto j = fetchVia(svc, c.url, chosen);
      EXPECT_EQ(j["ok"], false) << c.url << (chosen ? " (chosen by the user)" : "");
      EXPECT_EQ(j["error"], c.error) << c.url;
      // The page must tell a refusal from a broken site.
      EXPECT_EQ(j.value("refused", false), c.error == notPublic) << c.url;
    }
  }
  EXPECT_EQ(privateOrigin.connections(), 0) << "nothing may even connect to the private origin";
  EXPECT_EQ(publicOrigin.requests("/to-loopback"), 2);
  EXPECT_EQ(publicOrigin.requests("/page"), 0) << "no hop may reach a page through a look-alike or mixed name";
}

TEST_F(Guard, InsideTheAppOnlyTheUsersOwnChoiceMayBePrivate) {
  opt.privateWhenChosen = true;
  ServiceUnderTest svc(opt);
  const std::string priv = "http://127.0.0.1:" + std::to_string(privateOrigin.port());
  const std::string pub = "http://public.test:" + std::to_string(publicOrigin.port());
  const std::string notPublic = kNotPublic;
  struct Case { std::string url; bool chosen; std::string bodyOrError; };
  const Case cases[] = {
      {priv + "/page", true, "secret"},
      {"http://localhost:" + std::to_string(privateOrigin.port()) + "/page", true, "secret"},
      {priv + "/hop", true, "secret"},              // the staging server redirects within itself
      {priv + "/to-public", true, kPage},           // and may send us out to the internet
      {priv + "/page", false, notPublic},           // a Sitemap: line or a search result
      {"http://evil.test:" + std::to_string(privateOrigin.port()) + "/page", false, notPublic},
      {pub + "/to-loopback", true, notPublic},      // a public site chose where to send us
  };
  for (const auto& c : cases) {
    auto j = fetchVia(svc, c.url, c.chosen);
    const bool ok = c.bodyOrError != notPublic;
    EXPECT_EQ(j["ok"], ok) << c.url << " " << j.dump();
    EXPECT_EQ(ok ? j["body"] : j["error"], c.bodyOrError) << c.url;
  }
  EXPECT_EQ(privateOrigin.requests("/page"), 3) << "only the user's own choices reached the private origin";
}

TEST_F(Guard, TellsTheAppWhetherTheUsersChoiceIsInItsOwnNetwork) {
  opt.privateWhenChosen = true;
  ServiceUnderTest svc(opt);
  const std::string priv = "http://127.0.0.1:" + std::to_string(privateOrigin.port());
  const std::string pub = "http://public.test:" + std::to_string(publicOrigin.port());
  EXPECT_EQ(fetchVia(svc, priv + "/hop", true)["private"], true);
  EXPECT_EQ(fetchVia(svc, pub + "/page", true)["private"], false);
  EXPECT_EQ(fetchVia(svc, priv + "/to-public", true)["private"], false) << "the answer came from the internet";
  EXPECT_FALSE(fetchVia(svc, pub + "/page", false).contains("private")) << "said only of the user's own choice";
}

TEST_F(Guard, ANameOncePublicNeverLeadsIntoTheUsersNetwork) {
  // The name cache has expired between the fetches: every fetch asks the name server anew.
  opt.privateWhenChosen = true;
  opt.nameCacheTtl = std::chrono::seconds(0);
  ServiceUnderTest svc(opt);
  auto first = fetchVia(svc, "http://rebind.test:" + std::to_string(publicOrigin.port()) + "/page", true);
  EXPECT_EQ(first["ok"], true) << first.dump();
  EXPECT_EQ(first["private"], false);
  for (const char* path : {"/page", "/sitemap.xml"}) {
    auto later = fetchVia(svc, "http://rebind.test:" + std::to_string(privateOrigin.port()) + path, true);
    EXPECT_EQ(later["ok"], false) << later.dump();
    EXPECT_EQ(later["error"], kNotPublic);
  }
  EXPECT_EQ(lookedUp("rebind.test"), 3);
  EXPECT_EQ(privateOrigin.connections(), 0) << "the rebound name reached the user's loopback";
  // A name the user chose in their own network from the start stays reachable.
  EXPECT_EQ(fetchVia(svc, "http://localhost:" + std::to_string(privateOrigin.port()) + "/page", true)["ok"], true);
}

TEST_F(Guard, PublicTargetsAreFetchedAtTheCheckedAddress) {
  ServiceUnderTest svc(opt);
  const std::string port = std::to_string(publicOrigin.port());
  // Neither name exists outside the test resolver: success proves the connection went to
  // the address we checked, and the second (loopback) answer for rebind.test was never used.
  for (const char* name : {"public.test", "rebind.test"}) {
    auto j = fetchVia(svc, std::string("http://") + name + ":" + port + "/page");
    EXPECT_EQ(j["ok"], true) << name << ": " << j.dump();
    EXPECT_EQ(j["body"], kPage) << name;
  }
  EXPECT_EQ(lookedUp("rebind.test"), 1);
  EXPECT_EQ(privateOrigin.connections(), 0);

  // The page, robots.txt and the sitemap of one analysis: one lookup of the name.
  for (const char* path : {"/page", "/robots.txt", "/sitemap.xml"})
    fetchVia(svc, "http://public.test:" + port + path);
  EXPECT_EQ(lookedUp("public.test"), 1);
  fetchVia(svc, "http://no-such-name.test/");
  fetchVia(svc, "http://no-such-name.test/");
  EXPECT_EQ(lookedUp("no-such-name.test"), 2) << "a failed lookup is not remembered";
}

}  // namespace

namespace {

// Name lookups through a name server of our own: one that never answers for *.silent.test.
TEST(Lookup, ASilentNameServerDelaysNoOtherFetch) {
  TestServer origin;
  origin.route("/page", [](const SeenRequest&) { return html(kPage); });
  DnsServer dns;
  dns.answer("fast.test", "127.0.0.1");
  dns.silence(".silent.test");
  Options o;
  o.allowPrivate = true;
  o.dnsServers = dns.address();
  o.fetchTimeoutMs = 4000;
  ServiceUnderTest svc(o);
  std::vector<std::future<json>> hanging;
  for (int i = 0; i < 24; ++i)
    hanging.push_back(std::async(std::launch::async, [&svc, i] {
      return fetchVia(svc, "http://name" + std::to_string(i) + ".silent.test/");
    }));
  while (dns.questions() < 24) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  auto fast = fetchVia(svc, "http://fast.test:" + std::to_string(origin.port()) + "/page");
  EXPECT_EQ(fast["ok"], true) << fast.dump();
  EXPECT_EQ(fast["body"], kPage);
  int stillWaiting = 0;
  for (auto& f : hanging) stillWaiting += f.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  EXPECT_EQ(stillWaiting, 24) << "the good name was answered while the silent ones still waited";

  const auto started = std::chrono::steady_clock::now();
  for (auto& f : hanging) {
    auto j = f.get();
    EXPECT_EQ(j["ok"], false);
    EXPECT_EQ(j["error"], "Die Seite hat nicht rechtzeitig geantwortet.") << "the lookup counts against the time-out";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "lookups end with the fetch";
}

// A name's first address may refuse (an IPv6 address on a network without IPv6, a dead server):
// the fetch goes on to the name's other checked addresses.
TEST(Connect, WhenTheFirstAddressRefusesTheNextIsTried) {
  TestServer origin;  // on 127.0.0.1 only: 127.0.0.2 refuses at the same port
  origin.route("/page", [](const SeenRequest&) { return html(kPage); });
  Options o;
  o.allowPrivate = true;
  o.resolve = [](const std::string&, ResolveDone done) {
    done({boost::asio::ip::make_address("127.0.0.2"), boost::asio::ip::make_address("127.0.0.1")});
  };
  ServiceUnderTest svc(o);
  auto j = fetchVia(svc, "http://two-addresses.test:" + std::to_string(origin.port()) + "/page");
  EXPECT_EQ(j["ok"], true) << j.dump();
  EXPECT_EQ(j["body"], kPage);
}

// A server on the https port that speaks TLS but breaks the handshake is no reason to fall back
// to plain http: only a peer that plainly speaks no TLS (or nothing listening) is.
TEST(Connect, AHandshakeResetOrAlertIsNoSignOfAMissingTls) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const int port = acceptor.local_endpoint().port();
  // Each connection reads the ClientHello, then: 0 = a fatal alert (handshake_failure), 1 = a reset.
  std::atomic<int> behaviour{0};
  std::thread peer([&] {
    for (int i = 0; i < 2; ++i) {
      boost::asio::ip::tcp::socket s(io);
      boost::system::error_code ec;
      acceptor.accept(s, ec);
      if (ec) return;
      char hello[512];
      s.read_some(boost::asio::buffer(hello), ec);
      if (behaviour == 0) {
        const unsigned char alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
        boost::asio::write(s, boost::asio::buffer(alert), ec);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } else {
        s.set_option(boost::asio::socket_base::linger(true, 0), ec);
      }
      s.close(ec);
    }
  });
  Options o;
  o.allowPrivate = true;
  o.fetchTimeoutMs = 3000;
  ServiceUnderTest svc(o);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  for (int b : {0, 1}) {
    behaviour = b;
    auto j = fetchVia(svc, url);
    EXPECT_EQ(j["ok"], false) << b;
    EXPECT_FALSE(j.contains("reason")) << (b == 0 ? "an alert: " : "a reset: ") << j.dump();
  }
  // Should a fetch not have connected, the peer still waits: two knocks end its accepts.
  for (int i = 0; i < 2; ++i) {
    boost::asio::ip::tcp::socket knock(io);
    boost::system::error_code ec;
    knock.connect(acceptor.local_endpoint(), ec);
  }
  peer.join();
}

// A name the name servers say does not exist is a typing mistake; one they could not be asked
// about is not, and says so. localhost is the user's own machine without asking anyone.
TEST(Lookup, ATypingMistakeIsToldApartFromANameThatCouldNotBeLookedUp) {
  TestServer origin;
  origin.route("/page", [](const SeenRequest&) { return html(kPage); });
  DnsServer dns;  // "no such name" for every name it does not know
  dns.silence(".silent.test");
  struct Case { std::string url; const char* error; };
  const Case cases[] = {
      {"http://tipfehler.test/", "Diese Adresse gibt es nicht – bitte die Schreibweise prüfen."},
      {"https://tipfehler.test/", "Diese Adresse gibt es nicht – bitte die Schreibweise prüfen."},
      // The name server never answers: the lookup gives up (after 5 s) before the fetch does.
      {"http://baeckerei.silent.test/", "Die Adresse konnte nicht aufgelöst werden."},
  };
  Options o;
  o.allowPrivate = true;
  o.dnsServers = dns.address();
  o.fetchTimeoutMs = 15000;
  ServiceUnderTest svc(o);
  for (const auto& c : cases) {
    auto j = fetchVia(svc, c.url, true);
    EXPECT_EQ(j["ok"], false) << c.url;
    EXPECT_EQ(j["error"], c.error) << c.url;
  }
  for (const std::string host : {"localhost", "staging.localhost"}) {
    auto j = fetchVia(svc, "http://" + host + ":" + std::to_string(origin.port()) + "/page", true);
    EXPECT_EQ(j["body"], kPage) << host << " " << j.dump();
  }
}

TEST(Reply, IsAsciiAloneAndParsesToThePageText) {
  FetchOutcome o;
  o.reply["ok"] = true;
  o.reply["status"] = 200;
  o.reply["body"] = "";
  o.reply["truncated"] = false;
  o.contentType = "text/html; charset=utf-8";
  o.body = "<p>Bäckerei „Müller“ – 5 € \xF0\x9F\x98\x80 \"x\"\\ \t\x01 ok</p>";
  const std::string text = replyText(o, size_t(1) << 20);
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
  EXPECT_NE(text.find("\\ud83d\\ude00"), std::string::npos) << "a character past the BMP is a surrogate pair";
  EXPECT_EQ(json::parse(text)["body"], o.body);
  // Ill-formed bytes reach the reply as the replacement character, as a browser would read them.
  o.body = "a\xC3(b\xE2\x82";
  EXPECT_EQ(json::parse(replyText(o, size_t(1) << 20))["body"], "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
  // A page of Cyrillic that fits as UTF-8 but not escaped keeps its UTF-8 and its end.
  o.body.clear();
  while (o.body.size() < 300000) o.body += "Привет мир ";
  const std::string whole = replyText(o, 400000);
  EXPECT_EQ(json::parse(whole)["body"], o.body);
  EXPECT_EQ(json::parse(whole)["truncated"], false);
  EXPECT_LE(whole.size(), 400000u);
}

TEST(Reply, IsCutToItsLimitAtACharacterBoundary) {
  FetchOutcome o;
  o.reply["ok"] = true;
  o.reply["status"] = 200;
  o.reply["body"] = "";
  o.reply["redirects"] = 0;
  o.reply["truncated"] = false;
  // Control bytes take six bytes each once escaped; the euro signs put a cut inside a character.
  o.body = std::string(200000, '\x01') + std::string(100000, 'a') + "€€€€€€€€€€";
  for (size_t limit : {size_t(50000), size_t(1200000) + 100000 + 5, size_t(4) << 20}) {
    const std::string text = replyText(o, limit);
    EXPECT_LE(text.size(), limit);
    auto j = json::parse(text, nullptr, false);  // throws on a cut inside a character
    ASSERT_FALSE(j.is_discarded()) << limit;
    const std::string body = j["body"];
    EXPECT_EQ(o.body.compare(0, body.size(), body), 0) << limit << ": the body is a prefix of the page";
    EXPECT_EQ(j["truncated"], body.size() < o.body.size()) << limit;
  }
  EXPECT_EQ(json::parse(replyText(o, size_t(4) << 20))["body"], o.body);
}

}  // namespace
