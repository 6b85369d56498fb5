// Routing, serp, fx, admission and configuration of the service.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <sstream>

#include "ecb_rate.hpp"
#include "platform/os.hpp"
#include "server.hpp"
#include "test_server.hpp"

using namespace orvix::service;
using namespace orvix::service::testing;
using nlohmann::json;

namespace {

// The reference-rate file in the shape the service reads: one day's Cube with a USD and a JPY
// rate. parseEcbUsd keeps only the USD entry and inverts it, so the expected euro value is 1 /
// 1.0850 ≈ 0.921659. The same text is the reply of the fx route in the fixture below.
const char* kEcbXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<gesmes:Envelope xmlns:gesmes="http://www.gesmes.org/xml/2002-08-01" xmlns="http://www.ecb.int/vocabulary/2002-08-01/eurofxref">
	<gesmes:subject>Reference rates</gesmes:subject>
	<Cube>
		<Cube time='2026-12-11'>
			<Cube currency='USD' rate='1.0850'/>
			<Cube currency='JPY' rate='162.37'/>
		</Cube>
	</Cube>
</gesmes:Envelope>)";

// Each case pairs a target and a method with the status and the exact German message. An empty u
// counts as missing, like no u at all. A method check fails with 400 even when every parameter is
// there, as the POST to a complete fetch shows.
TEST(Routing, RejectsMalformedRequestsWithGermanJson) {
  ServiceUnderTest svc(Options{});
  struct Case { std::string target; bool post; long status; const char* error; };
  const Case cases[] = {
      {"/api/ranking", false, 400, "Die Aktion fehlt (a=fetch, serp oder fx)."},
      {"/api/ranking?a=nope", false, 400, "Unbekannte Aktion."},
      {"/api/ranking?a=fetch", false, 400, "Die Zieladresse fehlt (u)."},
      {"/api/ranking?a=fetch&u=", false, 400, "Die Zieladresse fehlt (u)."},
      {"/api/ranking?a=fetch&u=https%3A%2F%2Fexample.com%2F", true, 400, "Falsche Methode: fetch erwartet GET."},
      {"/api/ranking?a=serp", false, 400, "Falsche Methode: serp erwartet POST."},
      {"/api/ranking?a=fx", true, 400, "Falsche Methode: fx erwartet GET."},
      {"/elsewhere", false, 404, "Unbekannter Pfad."},
  };
  for (const auto& c : cases) {
    // Every POST carries "{}" so that a method case cannot fail for a missing body instead.
    auto r = c.post ? httpPost(svc.base() + c.target, "{}") : httpGet(svc.base() + c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    auto j = r.json();
    EXPECT_EQ(j["ok"], false) << c.target;
    EXPECT_EQ(j["error"], c.error) << c.target;
  }
  // /healthz needs no parameters and answers {"ok":true}. It is asked after the error cases to
  // show the service still serves normally.
  auto health = httpGet(svc.base() + "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.json()["ok"], true);
}

// One GET with an Origin header, as a browser sends it for a page of that origin.
long statusWithOrigin(const std::string& base, const std::string& target, const std::string& origin) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  const auto port = static_cast<unsigned short>(std::stoi(base.substr(base.rfind(':') + 1)));
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  // An empty origin sends no Origin header at all, which is the case of the desktop host, not an
  // empty header.
  if (!origin.empty()) req.set(http::field::origin, origin);
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  // Reads exactly one response; only its status is used, the body is ignored.
  http::read(s, buf, res);
  return long(res.result_int());
}

// With no allowed list, only a missing Origin and the application page exactly are admitted; the
// same page on another port, "null" and foreign sites are not. A configured list replaces that
// default rather than adding to it, so the application page is then refused.
TEST(Routing, AnswersOnlyPagesOfAllowedOrigins) {
  struct Case { std::vector<std::string> allowed; std::string origin; long status; };
  const Case cases[] = {
      {{}, "", 400},                                     // the desktop host sends none
      {{}, "http://orvix.localhost", 400},               // the application page itself
      {{}, "https://evil.example", 403},
      {{}, "null", 403},                                 // sandboxed frames and local files
      {{}, "http://orvix.localhost:8080", 403},
      {{"https://ranking.example"}, "https://ranking.example", 400},
      {{"https://ranking.example"}, "http://orvix.localhost", 403},
  };
  for (const auto& c : cases) {
    Options o;
    // Only a non-empty list is assigned, so the empty cases keep the default that Options has by
    // itself.
    if (!c.allowed.empty()) o.allowedOrigins = c.allowed;
    ServiceUnderTest svc(o);
    // 400: admitted, then refused for the missing target; 403: never admitted.
    EXPECT_EQ(statusWithOrigin(svc.base(), "/api/ranking?a=fetch", c.origin), c.status) << c.origin;
  }
  // --allowed-origins takes a comma-separated list, kept as separate entries in the given order.
  Options o;
  std::ostringstream out, err;
  const char* argv[] = {"svc", "--allowed-origins", "https://a.example,https://b.example"};
  ASSERT_EQ(parseOptions(3, argv, o, out, err), ParseOutcome::run);
  EXPECT_EQ(o.allowedOrigins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
}

// Only the path before '?' is kept, and the fragment is dropped. Values are percent-decoded:
// %3A%2F%2F becomes "://". When a name repeats, the first value wins.
TEST(Routing, SplitsTargets) {
  auto t = splitTarget("/api/ranking?a=fetch&u=https%3A%2F%2Fa.de%2F%3Fx%3D1%26y%3D2&u=second#frag");
  EXPECT_EQ(t.path, "/api/ranking");
  ASSERT_TRUE(t.param("a"));
  EXPECT_EQ(*t.param("a"), "fetch");
  ASSERT_TRUE(t.param("u"));
  EXPECT_EQ(*t.param("u"), "https://a.de/?x=1&y=2") << "the first u counts";
  // Traced: "a+b%2Bc%zz" gives "a+b+c%zz". The literal '+' is not turned into a space, %2B becomes
  // '+', and the broken escape %zz passes through unchanged.
  EXPECT_EQ(*splitTarget("/p?q=a+b%2Bc%zz").param("q"), "a+b+c%zz") << "a plus stays a plus; bad escapes stay";
  EXPECT_FALSE(splitTarget("/p").param("a"));
}

// Fixture with two local origins. The search route picks its reply from the x-api-key header:
// bad-key gives 403, broke gives 500, garbage gives 200 with HTML. Any other key gets a JSON
// result whose "received" member echoes the forwarded body, so tests can see exactly what reached
// the origin.
class Standins : public ::testing::Test {
 protected:
  void SetUp() override {
    serper.route("/search", [](const SeenRequest& r) {
      const std::string key = r.headers.count("x-api-key") ? r.headers.at("x-api-key") : "";
      if (key == "bad-key") return Answer{403, {{"Content-Type", "application/json"}}, R"({"message":"Unauthorized."})"};
      if (key == "broke") return Answer{500, {}, "oops"};
      if (key == "garbage") return Answer{200, {{"Content-Type", "text/html"}}, "<html>nope</html>"};
      json reply = {{"organic", {{{"position", 1}, {"title", "Treffer"}, {"link", "https://a.example/"}}}},
                    {"received", r.body}};
      return Answer{200, {{"Content-Type", "application/json"}}, reply.dump()};
    });
    // Captures this so the route reads ecbDown on every request; a test flips the flag between
    // calls to simulate an outage.
    ecb.route("/eurofxref-daily.xml", [this](const SeenRequest&) {
      if (ecbDown) return Answer{503, {}, "maintenance"};
      return Answer{200, {{"Content-Type", "text/xml"}}, kEcbXml};
    });
    // Points the service at both origins. Tests change their copy of opt before building a
    // ServiceUnderTest from it.
    opt.serperUrl = serper.base() + "/search";
    opt.ecbUrl = ecb.base() + "/eurofxref-daily.xml";
  }
  TestServer serper, ecb;
  std::atomic<bool> ecbDown{false};
  Options opt;
};

TEST_F(Standins, SerpPassesTheSearchOnAndNeverEchoesTheKey) {
  ServiceUnderTest svc(opt);
  const std::string body = R"({"key":"good-key","q":"friseur köln","gl":"de","hl":"de","num":100})";
  auto r = httpPost(svc.base() + "/api/ranking?a=serp", body);
  EXPECT_EQ(r.status, 200);
  auto j = r.json();
  EXPECT_EQ(j["ok"], true);
  EXPECT_EQ(j["data"]["organic"][0]["link"], "https://a.example/");
  // The key is removed from the body and the remaining members are forwarded unchanged and in
  // their order. The key travels only in the x-api-key header, checked next.
  EXPECT_EQ(j["data"]["received"], R"({"q":"friseur köln","gl":"de","hl":"de","num":100})")
      << "exactly these members, in this order, and no key";
  EXPECT_EQ(serper.last("/search").headers.at("x-api-key"), "good-key");
  EXPECT_EQ(serper.last("/search").method, "POST");
  EXPECT_EQ(r.body.find("good-key"), std::string::npos);
}

// Only the first three cases pass validation and reach the origin, which is why three requests are
// expected below. The rest are refused locally: a missing or empty key, an empty or non-string q,
// a key containing CR/LF, and a body that is not a JSON object.
TEST_F(Standins, SerpFailuresAreGerman) {
  ServiceUnderTest svc(opt);
  auto ask = [&](const std::string& body) { return httpPost(svc.base() + "/api/ranking?a=serp", body); };
  struct Case { std::string body; long status; const char* error; };
  const Case cases[] = {
      {R"({"key":"bad-key","q":"x","gl":"de","hl":"de","num":100})", 502, "Serper hat den API-Key abgelehnt."},
      {R"({"key":"broke","q":"x"})", 502, "Serper meldet einen Fehler (Status 500)."},
      {R"({"key":"garbage","q":"x"})", 502, "Serper hat keine gültige Antwort geliefert."},
      {R"({"q":"x"})", 400, "Der Serper API-Key fehlt."},
      {R"({"key":"","q":"x"})", 400, "Der Serper API-Key fehlt."},
      {R"({"key":"k","q":""})", 400, "Der Suchbegriff fehlt."},
      {R"({"key":"k","q":7})", 400, "Der Suchbegriff fehlt."},
      {R"({"key":"k\r\nX-Evil: 1","q":"x"})", 400, "Der Serper API-Key ist ungültig."},
      {"not json", 400, "Ungültige Anfrage: JSON-Objekt erwartet."},
      {"[1,2]", 400, "Ungültige Anfrage: JSON-Objekt erwartet."},
  };
  for (const auto& c : cases) {
    auto r = ask(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["ok"], false) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
    // Whatever the failure, the reply never contains the rejected key.
    EXPECT_EQ(r.body.find("bad-key"), std::string::npos);
  }
  EXPECT_EQ(serper.requests("/search"), 3) << "invalid requests never reach Serper";

  // Same options, but with the search URL on port 1 of loopback, where the test expects the
  // connection to fail. That gives the "unreachable" message instead of an upstream status.
  Options gone = opt;
  gone.serperUrl = "http://127.0.0.1:1/search";
  ServiceUnderTest svc2(gone);
  auto r = httpPost(svc2.base() + "/api/ranking?a=serp", R"({"key":"k","q":"x"})");
  EXPECT_EQ(r.json()["error"], "Serper ist nicht erreichbar.");
}

// Three fx calls cause one upstream request, because the first answer fills the cache and the next
// two are served from it.
TEST_F(Standins, FxInvertsTheEcbRateAndCachesIt) {
  ServiceUnderTest svc(opt);
  for (int i = 0; i < 3; ++i) {
    auto r = httpGet(svc.base() + "/api/ranking?a=fx");
    EXPECT_EQ(r.status, 200);
    auto j = r.json();
    EXPECT_NEAR(j["eur"].get<double>(), 1 / 1.0850, 1e-6);
    EXPECT_EQ(j["date"], "2026-12-11");
  }
  EXPECT_EQ(ecb.requests("/eurofxref-daily.xml"), 1) << "answers within 6 hours come from the cache";
}

TEST_F(Standins, FxFallsBackToTheStaleValueThenTo503) {
  // A maximum age of 0 sends each fx call upstream, which makes the fallback observable.
  opt.rateMaxAge = std::chrono::milliseconds(0);  // every request finds the cache stale
  ServiceUnderTest svc(opt);
  ecbDown = true;
  // Origin down with an empty cache: 503, and a body of exactly {"ok":false} with no error text.
  auto none = httpGet(svc.base() + "/api/ranking?a=fx");
  EXPECT_EQ(none.status, 503);
  EXPECT_EQ(none.json(), json({{"ok", false}}));

  ecbDown = false;
  EXPECT_EQ(httpGet(svc.base() + "/api/ranking?a=fx").status, 200);
  ecbDown = true;
  // First a successful call fills the cache, then the origin is down again. The stale 0.921659 is
  // served with 200. Each of the three calls asked upstream once.
  auto stale = httpGet(svc.base() + "/api/ranking?a=fx");
  EXPECT_EQ(stale.status, 200);
  EXPECT_NEAR(stale.json()["eur"].get<double>(), 0.921659, 1e-6);
  EXPECT_EQ(ecb.requests("/eurofxref-daily.xml"), 3);
}

// parseEcbUsd returns an empty optional for each broken input. That covers no USD entry, a rate
// that is not a number, a rate of 0 (which cannot be inverted), a time that is not a date, a
// missing time attribute, and empty text.
TEST(EcbRate, ParsesTheEcbFile) {
  auto r = parseEcbUsd(kEcbXml);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->date, "2026-12-11");
  EXPECT_DOUBLE_EQ(r->eur, 0.921659);
  const char* broken[] = {
      "<Cube time='2026-12-11'><Cube currency='JPY' rate='162.37'/></Cube>",  // no USD
      "<Cube time='2026-12-11'><Cube currency='USD' rate='zero'/></Cube>",
      "<Cube time='2026-12-11'><Cube currency='USD' rate='0'/></Cube>",
      "<Cube time='yesterday'><Cube currency='USD' rate='1.1'/></Cube>",
      "<Cube currency='USD' rate='1.1'/>",  // no date
      "",
  };
  for (const char* xml : broken) EXPECT_FALSE(parseEcbUsd(xml)) << xml;
}

// One slot in total. The hanging fetch holds it, so the second fetch waits queueWaitMs (200 ms)
// and then gets 503. The first one ends only at its 1500 ms time-out.
TEST(Admission, OverTheLimitWaitsBrieflyThen503) {
  TestServer origin;
  origin.route("/hang", [](const SeenRequest&) { return Answer{200, {}, "", Answer::Kind::hang}; });
  origin.route("/page", [](const SeenRequest&) { return Answer{200, {}, "ok"}; });
  Options o;
  o.allowPrivate = true;
  o.maxFetches = 1;
  o.queueWaitMs = 200;
  o.fetchTimeoutMs = 1500;
  ServiceUnderTest svc(o);
  auto fetch = [&](const std::string& path) {
    return httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(origin.base() + path));
  };
  auto first = std::async(std::launch::async, [&] { return fetch("/hang"); });
  while (origin.requests("/hang") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto busy = fetch("/page");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.json()["error"], "Der Dienst ist gerade ausgelastet. Bitte gleich noch einmal versuchen.");
  // get() blocks until the first fetch has timed out and given its slot back, so the next fetch
  // must be admitted.
  EXPECT_EQ(first.get().json()["ok"], false);
  auto after = fetch("/page");
  EXPECT_EQ(after.json()["body"], "ok") << "the slot is free again once the first fetch ended";
}

// A client that leaves while its large reply is being prepared off the loop gives its slot back
// once: given back twice, the count of fetches under way drifts low and the limit lets more through.
TEST(Admission, AClientLeavingWhileItsLargeReplyIsPreparedGivesItsSlotBackOnce) {
  TestServer origin;
  origin.route("/hang", [](const SeenRequest&) { return Answer{200, {}, "", Answer::Kind::hang}; });
  // Text that must all be decoded and checked, so preparing its reply takes a while.
  std::string big;
  // 3,500,000 copies of a two-byte UTF-8 character: 7,000,000 bytes to decode.
  for (int i = 0; i < 3'500'000; ++i) big += "ä";
  origin.route("/big", [&](const SeenRequest&) {
    return Answer{200, {{"Content-Type", "text/html; charset=utf-8"}}, big};
  });
  Options o;
  o.allowPrivate = true;
  o.maxFetches = 2;
  o.queueWaitMs = 300;
  o.fetchTimeoutMs = 60000;
  ServiceUnderTest svc(o);
  const auto address = [&](const std::string& path) {
    return "/api/ranking?a=fetch&u=" + encodeComponent(origin.base() + path);
  };
  const std::string port = svc.base().substr(svc.base().rfind(':') + 1);
  // Used only for synchronous connect and write, so it is never run.
  boost::asio::io_context io;
  // A client that asks and leaves when the caller says: its socket, open until closed.
  const auto ask = [&](const std::string& path) {
    boost::asio::ip::tcp::socket client(io);
    client.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))});
    // No Connection: close. The socket stays open after the request until the caller closes it,
    // and closing it is the client leaving.
    boost::asio::write(client, boost::asio::buffer("GET " + address(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"));
    return client;
  };
  auto held = ask("/hang");  // holds one of the two slots to the end
  while (origin.requests("/hang") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // How long the whole road takes here; the leavers go at moments spread over its second half,
  // where the page has arrived and its reply is being prepared.
  const auto t0 = std::chrono::steady_clock::now();
  // Times one complete large fetch. Its length scales the moments at which the leavers hang up.
  ASSERT_EQ(httpGet(svc.base() + address("/big")).status, 200);
  const auto whole = std::chrono::steady_clock::now() - t0;
  // Eleven leavers, closing at 50%, 55%, … 100% of that time. For a whole of 800 ms, the first one
  // hangs up after 400 ms.
  for (int percent = 50; percent <= 100; percent += 5) {
    auto client = ask("/big");
    std::this_thread::sleep_for(whole * percent / 100);
    client.close();
  }
  // Whatever the leavers started has ended once a whole large fetch has gone through after them.
  EXPECT_EQ(httpGet(svc.base() + address("/big")).status, 200);
  // Waits one more whole run, so that any leftover preparation has surely ended before the slots
  // are counted.
  std::this_thread::sleep_for(whole);

  // One slot is still held: of two more fetches, one gets in and one is turned away.
  auto second = std::async(std::launch::async, [&] { return httpGet(svc.base() + address("/hang"), 1500); });
  auto third = std::async(std::launch::async, [&] { return httpGet(svc.base() + address("/hang"), 1500); });
  const long statuses[] = {second.get().status, third.get().status};
  // The origin sees held plus exactly one more. A slot given back twice would admit both, making
  // this 3 and leaving no 503.
  EXPECT_EQ(origin.requests("/hang"), 2) << "more fetches under way than the limit of two";
  EXPECT_EQ(std::count(std::begin(statuses), std::end(statuses), 503), 1);
  held.close();
}

// Several loops: each takes its share of the connections, and the limits stay the service's.
TEST(Loops, ConnectionsAreServedOnEveryLoop) {
  TestServer origin;
  origin.route("/page", [](const SeenRequest&) { return Answer{200, {}, "ok"}; });
  std::mutex m;
  std::set<std::thread::id> servedOn;
  Options o;
  o.allowPrivate = true;
  // Three loops. The replaced lookup records the thread it runs on and resolves every name to
  // loopback.
  o.threads = 3;
  // The lookup runs on the loop that serves the request.
  o.resolve = [&](const std::string&, ResolveDone done) {
    {
      std::lock_guard lock(m);
      servedOn.insert(std::this_thread::get_id());
    }
    done({boost::asio::ip::make_address("127.0.0.1")});
  };
  ServiceUnderTest svc(o);
  for (int i = 0; i < 6; ++i) {  // each on a connection of its own, each a name of its own
    // Every URL has a distinct name, so each request needs its own lookup and records its own
    // loop.
    const auto url = "http://site" + std::to_string(i) + ".test:" + std::to_string(origin.port()) + "/page";
    auto r = httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(url));
    EXPECT_EQ(r.json()["body"], "ok") << r.body;
  }
  std::lock_guard lock(m);
  // Six connections spread over all three loops, and none of the lookups ran on the test's own
  // thread.
  EXPECT_EQ(servedOn.size(), 3u) << "six connections, three loops";
  EXPECT_EQ(servedOn.count(std::this_thread::get_id()), 0u);
}

TEST(Loops, TheSlotLimitHoldsAcrossLoops) {
  TestServer origin;
  origin.route("/hang", [](const SeenRequest&) { return Answer{200, {}, "", Answer::Kind::hang}; });
  Options o;
  o.allowPrivate = true;
  o.threads = 3;
  // Two slots shared by three loops. Of six concurrent fetches, two are admitted and time out
  // after 2000 ms, and four wait 300 ms and get 503.
  o.maxFetches = 2;
  o.queueWaitMs = 300;
  o.fetchTimeoutMs = 2000;
  ServiceUnderTest svc(o);
  std::vector<std::future<HttpResult>> calls;
  for (int i = 0; i < 6; ++i)
    calls.push_back(std::async(std::launch::async, [&] {
      return httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(origin.base() + "/hang"));
    }));
  int busy = 0, timedOut = 0;
  for (auto& c : calls) {
    auto r = c.get();
    if (r.status == 503) ++busy;
    // A fetch time-out is reported as HTTP 200, with the German error in the JSON body.
    if (r.status == 200 && r.json()["error"] == "Die Seite hat nicht rechtzeitig geantwortet.") ++timedOut;
  }
  EXPECT_EQ(timedOut, 2);
  EXPECT_EQ(busy, 4);
  EXPECT_EQ(origin.requests("/hang"), 2) << "no loop let more than the two slots through";
}

// A page that stops halfway holds its whole cap of the byte budget until its time-out; with the
// budget no larger than one cap, no other fetch on any loop finds room meanwhile.
TEST(Loops, TheByteBudgetHoldsAcrossLoops) {
  TestServer origin;
  origin.route("/stall", [](const SeenRequest&) {
    return Answer{200, {{"Content-Type", "text/html"}}, std::string(400 * 1024, 'x'), Answer::Kind::stall};
  });
  origin.route("/page", [](const SeenRequest&) { return Answer{200, {}, "ok"}; });
  Options o;
  o.allowPrivate = true;
  o.threads = 3;
  // The per-reply cap and the shared budget are both 1 MiB. The stalled page's whole cap is
  // therefore the whole budget, although only 400 KiB ever arrive.
  o.maxBody = 1u << 20;
  o.maxHeldBytes = 1u << 20;
  o.queueWaitMs = 200;
  o.fetchTimeoutMs = 4000;
  ServiceUnderTest svc(o);
  auto fetch = [&](const std::string& path) {
    return httpGet(svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(origin.base() + path));
  };
  auto stalled = std::async(std::launch::async, [&] { return fetch("/stall"); });
  // Until the stalled page's bytes have arrived and taken the budget.
  HttpResult probe;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (probe.status != 503 && std::chrono::steady_clock::now() < until) probe = fetch("/page");
  ASSERT_EQ(probe.status, 503) << "the stalled page never held the budget";
  std::vector<std::future<HttpResult>> others;
  // Six concurrent fetches, presumably landing on different loops, all wait the 200 ms queue time
  // and get 503.
  for (int i = 0; i < 6; ++i) others.push_back(std::async(std::launch::async, [&] { return fetch("/page"); }));
  for (auto& f : others) {
    auto r = f.get();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json()["error"], "Der Dienst ist gerade ausgelastet. Bitte gleich noch einmal versuchen.");
  }
  // The stalled page ends with the fetch time-out after 4000 ms. That releases the budget for the
  // final fetch.
  EXPECT_EQ(stalled.get().json()["error"], "Die Seite hat nicht rechtzeitig geantwortet.");
  EXPECT_EQ(fetch("/page").json()["body"], "ok") << "the budget is free again once the stalled page ended";
}

TEST(Admission, InsideTheAppOnlyRequestsWithTheSecretAndItsOwnHostAreServed) {
  TestServer origin;
  origin.route("/page", [](const SeenRequest&) { return Answer{200, {}, "ok"}; });
  Options o;
  o.allowPrivate = true;
  o.secret = "k3y-of-this-start";
  ServiceUnderTest svc(o);
  const std::string own = svc.base().substr(7);  // 127.0.0.1:port
  const std::string port = own.substr(own.find(':'));
  const std::string fetch = svc.base() + "/api/ranking?a=fetch&u=" + encodeComponent(origin.base() + "/page");
  const std::string key = std::string(kSecretHeader) + ": ";
  struct Case { std::vector<std::string> headers; const char* why; };
  // The secret must match exactly: neither a prefix nor a longer value passes. Even with the right
  // secret, the Host must be this service's own host:port, and "localhost" is refused although it
  // names the same address.
  const Case refused[] = {
      {{}, "no secret"},
      {{key + "wrong"}, "a wrong secret"},
      {{key + "k3y-of-this-star"}, "a prefix of the secret"},
      {{key + "k3y-of-this-start!"}, "the secret and more"},
      {{key + "k3y-of-this-start", "Host: rebound.example" + port}, "a foreign Host, as after DNS rebinding"},
      {{key + "k3y-of-this-start", "Host: localhost" + port}, "another name for the same address"},
  };
  for (const auto& c : refused) {
    auto r = httpGetWith(fetch, c.headers);
    EXPECT_EQ(r.status, 403) << c.why;
    EXPECT_EQ(r.json()["error"], "Nicht erlaubt.") << c.why;
  }
  // Every refusal happens before any fetch, so the origin saw nothing.
  EXPECT_EQ(origin.requests("/page"), 0) << "a refused request fetches nothing";
  EXPECT_EQ(httpGetWith(svc.base() + "/healthz", {}).status, 200) << "health needs no secret";
  // /healthz skips the secret but still checks the Host.
  EXPECT_EQ(httpGetWith(svc.base() + "/healthz", {"Host: rebound.example" + port}).status, 403);

  auto served = httpGetWith(fetch, {key + "k3y-of-this-start"});
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.json()["body"], "ok");
  EXPECT_EQ(origin.requests("/page"), 1);
}

TEST(Config, FlagsAndEnvironment) {
  Options o;
  std::ostringstream out, err;
  // The environment gives port 9999, 16 fetches and private targets allowed. The --port flag then
  // overrides the port, and the other two keep their environment values.
  os::setEnvironment("ORVIX_SERVICE_PORT", "9999");
  os::setEnvironment("ORVIX_SERVICE_MAX_FETCHES", "16");
  os::setEnvironment("ORVIX_SERVICE_ALLOW_PRIVATE", "true");
  const char* argv[] = {"svc", "--port", "0", "--serper-url", "http://127.0.0.1:1/s"};
  EXPECT_EQ(parseOptions(5, argv, o, out, err), ParseOutcome::run) << err.str();
  EXPECT_EQ(o.port, 0) << "the flag wins over the environment";
  EXPECT_EQ(o.maxFetches, 16u);
  EXPECT_TRUE(o.allowPrivate);
  EXPECT_EQ(o.serperUrl, "http://127.0.0.1:1/s");
  // Passing nullptr sets the variables back. The parse of d below relies on that for its defaults,
  // such as port 8787.
  os::setEnvironment("ORVIX_SERVICE_PORT", nullptr);
  os::setEnvironment("ORVIX_SERVICE_MAX_FETCHES", nullptr);
  os::setEnvironment("ORVIX_SERVICE_ALLOW_PRIVATE", nullptr);

  Options d;
  const char* help[] = {"svc", "--help"};
  // --help ends with exitOk, and its text in out lists the flags and the environment prefix.
  EXPECT_EQ(parseOptions(2, help, d, out, err), ParseOutcome::exitOk);
  for (const char* flag : {"--listen", "--port", "--allow-private", "--serper-url", "--ecb-url", "--max-body",
                           "--max-fetches", "ORVIX_SERVICE_"})
    EXPECT_NE(out.str().find(flag), std::string::npos) << flag;
  EXPECT_FALSE(d.allowPrivate) << "private targets stay refused by default";
  EXPECT_EQ(d.port, 8787);
  EXPECT_EQ(d.listen, "127.0.0.1");

  // 70000 is beyond the TCP port range, so parsing ends with exitError.
  const char* bad[] = {"svc", "--port", "70000"};
  EXPECT_EQ(parseOptions(3, bad, d, out, err), ParseOutcome::exitError);
}

TEST(Config, ThreadsAreLoopsOnePerCoreByDefault) {
  // hardware_concurrency may return 0, so the expected default is at least one loop.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    const char* value;
    ParseOutcome outcome;
    unsigned loops;
  };
  // Missing or 0 means one loop per core, and 1 to 256 are taken as given. 257, a negative value
  // and a non-number end with exitError.
  for (const Case& c : {Case{nullptr, ParseOutcome::run, cores}, Case{"0", ParseOutcome::run, cores},
                        Case{"1", ParseOutcome::run, 1}, Case{"6", ParseOutcome::run, 6},
                        Case{"256", ParseOutcome::run, 256}, Case{"257", ParseOutcome::exitError, 0},
                        Case{"-1", ParseOutcome::exitError, 0}, Case{"viele", ParseOutcome::exitError, 0}}) {
    Options o;
    std::ostringstream out, err;
    const char* argv[] = {"svc", "--threads", c.value};
    // With no value, argc is 1, so the nullptr in argv[2] is never read.
    EXPECT_EQ(parseOptions(c.value ? 3 : 1, argv, o, out, err), c.outcome) << (c.value ? c.value : "(none)");
    // The loop count is checked only when parsing succeeded, because the failing cases leave o
    // unused.
    if (c.outcome == ParseOutcome::run) EXPECT_EQ(httpLoops(o), c.loops) << (c.value ? c.value : "(none)");
  }
}

}  // namespace
