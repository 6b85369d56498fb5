/*
 * Tests cwFetch, which performs one HTTP request and returns {status, headers, body} with the body
 * in base64. Its helpers are tested too: base64, parseProxyRequest for the command arguments,
 * requestHeaderLines for copying caller headers, and proxyResponseText. A local TestServer answers
 * each request and logs what it received, so tests can check both the result and what went over
 * the wire. Further tests cover redirects, gzip decoding, the body and time limits, the base check
 * that refuses addresses before sending, and the secret header.
 */
#include "cw_fetch.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace orvix {
namespace {

using testing::answer;
using testing::Connection;
using testing::Request;
using testing::TestServer;
using nlohmann::json;

// Base64 decoder used to read bodies back. Each character adds 6 bits to buf, and whenever 8 or
// more are pending the top 8 are emitted. For "Zg==", Z=25 and g=32 give 12 bits, value 1632, and
// 1632 >> 4 = 102, which is "f"; decoding stops at "=".
std::string decode64(std::string_view s) {
  static const auto value = [] {
    // Zero-initialised, so characters outside the alphabet decode as 0.
    std::array<int, 256> v{};
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return v;
  }();
  std::string out;
  out.reserve(s.size() / 4 * 3);
  unsigned buf = 0;
  int bits = 0;
  for (char c : s) {
    if (c == '=') break;
    // Only the low bits of buf are ever read, so bits shifted out of the unsigned value on long
    // input do not matter.
    buf = buf << 6 | static_cast<unsigned>(value[static_cast<unsigned char>(c)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(buf >> bits & 0xff);
    }
  }
  return out;
}

// A GET with no body (nullopt) and no extra headers.
ProxyRequest get(std::string url) { return {std::move(url), "GET", std::nullopt, {}}; }

TEST(Base64, Vectors) {
  // RFC 4648, section 10, plus bytes that use "+" and "/".
  struct Case {
    std::string_view in, out;
  } cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
               {std::string_view("\0\0", 2), "AAA="}};
  for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
}

TEST(ParseProxyRequest, ArgumentChecks) {
  struct Case {
    const char* args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {R"({"url":"http://a/","method":"GET"})", nullptr},
      {R"({"url":"http://a/","method":"POST","body":null,"headers":null})", nullptr},
      {R"({"url":"http://a/","method":"POST","body":"x","headers":{"a":"b"}})", nullptr},
      {R"({"method":"GET"})", "„url“"},
      {R"({"url":5,"method":"GET"})", "„url“"},
      {R"({"url":"http://a/"})", "„method“"},
      {R"({"url":"http://a/","method":"GET","body":{}})", "„body“"},
      {R"({"url":"http://a/","method":"GET","headers":[]})", "„headers“"},
      {R"({"url":"http://a/","method":"GET","headers":{"a":1}})", "„headers“"},
      {R"([1,2])", "Objekt"},
  };
  // An accepted row must parse. A refused row's error must name the faulty member (or "Objekt" for
  // a non-object) and the command cw_fetch. Null body and null headers count as absent.
  for (const auto& c : cases) {
    auto r = parseProxyRequest(json::parse(c.args));
    if (!c.error) {
      EXPECT_TRUE(r) << c.args << ": " << r.error;
    } else {
      ASSERT_FALSE(r) << c.args;
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      EXPECT_NE(r.error.find("cw_fetch"), std::string::npos) << r.error;
    }
  }
  auto r = parseProxyRequest(json::parse(R"({"url":"u","method":"PUT","body":"b","headers":{"X-A":"1"}})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value->body, "b");
  ASSERT_EQ(r.value->headers.size(), 1u);
  EXPECT_EQ(r.value->headers[0], (std::pair<std::string, std::string>{"X-A", "1"}));
}

TEST(RequestHeaderLines, CopyRules) {
  // Host and Content-Length are dropped whatever their letter case. Other headers keep their order
  // as "Name: value", and an empty value is written "Accept;", the form libcurl takes for a header
  // with no value.
  auto lines = requestHeaderLines({{"Host", "evil"},
                                   {"CONTENT-LENGTH", "9"},
                                   {"content-length", "9"},
                                   {"X-Trace", "a b"},
                                   {"Accept", ""},
                                   {"hOsT", "x"}});
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines.value, (std::vector<std::string>{"X-Trace: a b", "Accept;"}));

  // CR or LF in a name or value, a space or colon in the name, or an empty name makes the whole
  // list fail.
  for (auto bad : std::vector<std::pair<std::string, std::string>>{
           {"X-A", "1\r\nX-Injected: 1"}, {"X-A\r\nX-B", "1"}, {"X A", "1"}, {"", "1"}, {"X-A:", "1"}})
    EXPECT_FALSE(requestHeaderLines({bad})) << bad.first;
}

class CwFetchTest : public ::testing::Test {
 protected:
  // Passes the server's base as the allowed base, so every URL below the server is accepted.
  Outcome<nlohmann::ordered_json> fetch(TestServer& s, const ProxyRequest& r) { return cwFetch(r, s.base()); }
};

TEST_F(CwFetchTest, ErrorStatusIsAnAnswerWithBody) {
  TestServer s([](const Request&, Connection& c) { c.send(answer(404, "kein Eintrag", {"Content-Type: text/plain"})); });
  auto r = fetch(s, get(s.base() + "api/ranking?a=fetch"));
  ASSERT_TRUE(r) << r.error;
  const auto& v = *r.value;
  EXPECT_EQ(v["status"], 404);
  EXPECT_EQ(decode64(v["body"].get<std::string>()), "kein Eintrag");
  EXPECT_EQ(v["headers"]["content-type"], "text/plain");
  // 12 is the byte length of "kein Eintrag"; a 404 is still an answer, not an error.
  EXPECT_EQ(v["headers"]["content-length"], "12");
  // Members in the stated order.
  std::vector<std::string> order;
  for (auto it = v.begin(); it != v.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"status", "headers", "body"}));
}

TEST_F(CwFetchTest, FirstValuePerHeaderNameLowerCased) {
  TestServer s([](const Request&, Connection& c) {
    c.send(answer(200, "", {"Set-Cookie: a=1", "SET-COOKIE: b=2", "X-Mixed-Case:  padded  "}));
  });
  auto r = fetch(s, get(s.base()));
  ASSERT_TRUE(r) << r.error;
  // Header names are lower-cased, only the first of several same-named headers is kept ("a=1"),
  // and the spaces around a value are trimmed.
  EXPECT_EQ((*r.value)["headers"]["set-cookie"], "a=1");
  EXPECT_EQ((*r.value)["headers"]["x-mixed-case"], "padded");
  EXPECT_EQ((*r.value)["body"], "");  // empty body gives the empty text
}

TEST_F(CwFetchTest, GzipWithoutLengthIsDecoded) {
  const std::string text(100000, 'x');
  TestServer s([&](const Request&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nX-Other: 1\r\nConnection: close\r\n\r\n" +
           testing::gzipped(text));
  });
  auto r = fetch(s, get(s.base()));
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(decode64((*r.value)["body"].get<std::string>()), text);
  // After decoding, content-encoding is removed and no content-length is reported, while unrelated
  // headers stay. The caller sent no Accept-Encoding, and the request asked for gzip.
  EXPECT_FALSE((*r.value)["headers"].contains("content-encoding"));
  EXPECT_FALSE((*r.value)["headers"].contains("content-length"));
  EXPECT_EQ((*r.value)["headers"]["x-other"], "1");
  EXPECT_EQ(s.requests().at(0).all("accept-encoding"), std::vector<std::string>{"gzip"});
}

TEST_F(CwFetchTest, XGzipWithLengthDropsBothHeaders) {
  const std::string packed = testing::gzipped("hallo");
  TestServer s([&](const Request&, Connection& c) { c.send(answer(200, packed, {"Content-Encoding: x-gzip"})); });
  auto r = fetch(s, get(s.base()));
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(decode64((*r.value)["body"].get<std::string>()), "hallo");
  EXPECT_EQ((*r.value)["headers"].size(), 1u) << (*r.value)["headers"].dump();  // only "connection"
}

TEST_F(CwFetchTest, OtherEncodingsStayAsSent) {
  TestServer s([](const Request&, Connection& c) { c.send(answer(200, "raw", {"Content-Encoding: br"})); });
  ProxyRequest req = get(s.base());
  req.headers = {{"Accept-Encoding", "br"}};
  auto r = fetch(s, req);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(decode64((*r.value)["body"].get<std::string>()), "raw");
  EXPECT_EQ((*r.value)["headers"]["content-encoding"], "br");
  // The caller's own Accept-Encoding is sent unchanged, and an encoding other than gzip or x-gzip
  // is left undecoded.
  EXPECT_EQ(s.requests().at(0).all("accept-encoding"), std::vector<std::string>{"br"});  // the caller's own
}

TEST_F(CwFetchTest, BrokenGzipIsAReadError) {
  TestServer s([](const Request&, Connection& c) {
    c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\nnot gzip at all");
  });
  auto r = fetch(s, get(s.base()));
  ASSERT_FALSE(r);
  // Undecodable gzip data fails the whole fetch, with "gzip" in the error, instead of returning
  // raw bytes.
  EXPECT_NE(r.error.find("gzip"), std::string::npos) << r.error;
}

TEST_F(CwFetchTest, PostWithNullBodySendsNoBody) {
  TestServer s([](const Request&, Connection& c) { c.send(answer(200, "ok")); });
  ProxyRequest req{s.base() + "api/ranking?a=serp", "POST", std::nullopt, {}};
  auto r = fetch(s, req);
  ASSERT_TRUE(r) << r.error;
  Request seen = s.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  // With a null body, the POST goes out with no body and no Content-Type or Transfer-Encoding, and
  // any Content-Length is 0.
  EXPECT_EQ(seen.body, "");
  EXPECT_TRUE(seen.all("content-type").empty());
  EXPECT_TRUE(seen.all("transfer-encoding").empty());
  for (const auto& v : seen.all("content-length")) EXPECT_EQ(v, "0");
}

TEST_F(CwFetchTest, BodyAndHeadersAsGiven) {
  TestServer s([](const Request&, Connection& c) { c.send(answer(201, "")); });
  const std::string body = "{\"q\":\"m\xc3\xbcnchen\"}";
  ProxyRequest req{s.base() + "api/ranking?a=serp", "POST", body,
                   {{"content-type", "application/json"}, {"Host", "evil.test"}, {"Content-Length", "1"},
                    {"X-Api-Key", "k"}}};
  auto r = fetch(s, req);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ((*r.value)["status"], 201);
  Request seen = s.requests().at(0);
  // The caller's Host and Content-Length are replaced by values from the real target and body, and
  // no Expect header is sent.
  EXPECT_EQ(seen.target, "/api/ranking?a=serp");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.all("content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(seen.all("content-length"), std::vector<std::string>{std::to_string(body.size())});
  EXPECT_EQ(seen.all("host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(s.port())});
  EXPECT_EQ(seen.all("x-api-key"), std::vector<std::string>{"k"});
  EXPECT_TRUE(seen.all("expect").empty());
}

TEST_F(CwFetchTest, TheSecretOfTheServiceInsideTheAppReplacesThePagesAndStaysHome) {
  TestServer s([](const Request& req, Connection& c) {
    c.send(req.target == "/moved" ? answer(302, "", {"Location: http://127.0.0.1:1/elsewhere"}) : answer(200, "ok"));
  });
  auto withSecret = [&](const ProxyRequest& r) {
    // The last argument is the service secret, and the start time is taken now, so the time limit
    // runs from this call.
    return cwFetch(r, s.base(), kBodyLimit, kTimeLimit, std::chrono::steady_clock::now(), "s3cret");
  };
  auto r = withSecret({s.base() + "api/ranking", "GET", std::nullopt, {{"x-orvix-KEY", "a guess"}}});
  ASSERT_TRUE(r) << r.error;
  // The caller's value under any letter case is replaced, so exactly one header, holding the
  // secret, reaches the service.
  EXPECT_EQ(s.requests().at(0).all("x-orvix-key"), std::vector<std::string>{"s3cret"});

  auto moved = withSecret({s.base() + "moved", "GET", std::nullopt, {}});
  EXPECT_EQ(moved.error, "nicht erlaubt") << "a redirect away from the service takes the secret nowhere";

  ASSERT_TRUE(cwFetch({s.base(), "GET", std::nullopt, {}}, s.base()));
  EXPECT_TRUE(s.requests().back().all("x-orvix-key").empty()) << "an external service gets no secret";
}

TEST_F(CwFetchTest, FiveRedirectsFollowedSixRejected) {
  TestServer s([](const Request& req, Connection& c) {
    int n = std::stoi(req.target.substr(3));  // "/r/<n>": redirect until n reaches 0
    if (n == 0)
      c.send(answer(200, "angekommen"));
    else
      c.send(answer(302, "", {"Location: /r/" + std::to_string(n - 1)}));
  });
  // "r/5" needs five redirects (5, 4, …, 1) before the 200 and arrives. "r/6" needs six and fails
  // with an error that mentions the redirect.
  auto five = fetch(s, get(s.base() + "r/5"));
  ASSERT_TRUE(five) << five.error;
  EXPECT_EQ(decode64((*five.value)["body"].get<std::string>()), "angekommen");
  auto six = fetch(s, get(s.base() + "r/6"));
  ASSERT_FALSE(six);
  EXPECT_NE(six.error.find("redirect"), std::string::npos) << six.error;
}

TEST_F(CwFetchTest, BodyCutAtTheLimit) {
  // 70 MiB sent in 1 MiB blocks, each block's first byte a letter from its index, so the cut point
  // can be traced. Block 63 starts at byte 63 << 20 with 'a' + 63 % 26 = 'l'. The body must be
  // exactly kBodyLimit long and end on a 'b' from inside a block.
  constexpr size_t total = 70u << 20;
  std::atomic<size_t> sent{0};
  TestServer s([&](const Request&, Connection& c) {
    if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n")) return;
    std::string block(1 << 20, 'b');
    for (size_t i = 0; i < total >> 20; ++i) {
      block[0] = static_cast<char>('a' + i % 26);
      if (!c.send(block)) return;
      sent += block.size();
    }
  });
  auto r = fetch(s, get(s.base()));
  ASSERT_TRUE(r) << r.error;
  std::string body = decode64((*r.value)["body"].get<std::string>());
  ASSERT_EQ(body.size(), kBodyLimit);
  EXPECT_EQ(body[0], 'a');
  EXPECT_EQ(body[63u << 20], static_cast<char>('a' + 63 % 26));
  EXPECT_EQ(body.back(), 'b');
}

TEST_F(CwFetchTest, LimitAppliesToDecodedGzip) {
  const std::string packed = testing::gzipped(std::string(5000, 'z'));
  TestServer s([&](const Request&, Connection& c) { c.send(answer(200, packed, {"Content-Encoding: gzip"})); });
  // The third argument is the body limit. 5000 decoded bytes are cut to 1000, so the limit counts
  // decoded bytes, not compressed ones.
  auto r = cwFetch(get(s.base()), s.base(), 1000);
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(decode64((*r.value)["body"].get<std::string>()), std::string(1000, 'z'));
}

TEST_F(CwFetchTest, ConnectionRefusedIsRejected) {
  std::string base = "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/";
  auto r = cwFetch(get(base + "api/ranking"), base);
  ASSERT_FALSE(r);
  // "onnect" matches the error whether it says "connect" or "Connect".
  EXPECT_NE(r.error.find("onnect"), std::string::npos) << r.error;
}

TEST_F(CwFetchTest, RefusedAddressSendsNothing) {
  TestServer s([](const Request&, Connection& c) { c.send(answer(200, "")); });
  std::string base = s.base() + "svc/";
  // The base is "/svc/" on the server. The root, "svc" without a slash, "SVC/" and the same port
  // under "localhost" all differ from its text. They are refused before any connection, as the
  // empty request log shows.
  for (std::string url : {s.base(), s.base() + "svc", s.base() + "SVC/", "http://localhost:" + std::to_string(s.port()) + "/svc/"}) {
    auto r = cwFetch(get(url), base);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error, "nicht erlaubt");
  }
  EXPECT_TRUE(s.requests().empty());
  EXPECT_TRUE(cwFetch(get(base), base)) << "the base itself is allowed";
}

TEST_F(CwFetchTest, InvalidMethodOrHeaderRejectedBeforeSending) {
  TestServer s([](const Request&, Connection& c) { c.send(answer(200, "")); });
  // A method containing a space and CRLF, and a header value with CRLF, both fail before anything
  // is sent.
  auto badMethod = fetch(s, {s.base(), "GET /x HTTP/1.1\r\n", std::nullopt, {}});
  EXPECT_FALSE(badMethod);
  auto badHeader = fetch(s, {s.base(), "GET", std::nullopt, {{"X-A", "1\r\nX-B: 2"}}});
  EXPECT_FALSE(badHeader);
  EXPECT_TRUE(s.requests().empty());
}

}  // namespace
}  // namespace orvix

namespace orvix {
namespace {

TEST(ProxyResponseText, SameAsTheJsonItStandsFor) {
  nlohmann::ordered_json answer;
  answer["status"] = 206;
  answer["headers"] = {{"x-odd", "a\"b\\c\n"}, {"latin", "caf\xe9"}};
  // base64 turns the non-UTF-8 bytes into plain ASCII text, so the body survives the JSON text
  // unchanged.
  answer["body"] = base64("h\xe4llo");
  // The text must parse back to the same values, with the invalid byte in "caf\xe9" replaced by
  // U+FFFD and members in the order status, headers, body.
  std::string text = proxyResponseText(nlohmann::ordered_json(answer));
  auto parsed = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(parsed["status"], 206);
  EXPECT_EQ(parsed["headers"]["x-odd"], "a\"b\\c\n");
  EXPECT_EQ(parsed["headers"]["latin"], "caf\xef\xbf\xbd");  // not UTF-8: replaced, not thrown on
  EXPECT_EQ(parsed["body"], answer["body"]);
  EXPECT_EQ(text.rfind("{\"status\":206,\"headers\":", 0), 0u);
}

}  // namespace
}  // namespace orvix

namespace orvix {
namespace {

using testing::answer;
using testing::Connection;
using testing::Request;
using testing::TestServer;

TEST(CwFetchHops, ARedirectOffTheBaseIsNeverFollowed) {
  TestServer elsewhere([](const Request&, Connection& c) { c.send(answer(200, "fremd")); });
  TestServer service([&](const Request& req, Connection& c) {
    if (req.target == "/api/away")
      c.send(answer(302, "", {"Location: " + elsewhere.base() + "api/ranking"}));
    else if (req.target == "/api/look-alike")  // same host and port, read by libcurl as credentials
      c.send(answer(302, "", {"Location: http://127.0.0.1:" + std::to_string(elsewhere.port()) + "\\@127.0.0.1/"}));
    else
      c.send(answer(302, "", {"Location: /api/ranking"}));
  });
  // Each path ends in a redirect that leaves the base; both give "nicht erlaubt", and the other
  // server logs no request.
  for (const char* path : {"api/away", "api/look-alike"}) {
    auto r = cwFetch(ProxyRequest{service.base() + path, "GET", std::nullopt, {}}, service.base());
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error, "nicht erlaubt") << path;
  }
  EXPECT_TRUE(elsewhere.requests().empty()) << "nothing reached the other address";
}

TEST(CwFetchHops, TheWholeCallHasATimeLimit) {
  TestServer silent([](const Request&, Connection&) { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); });
  const auto started = std::chrono::steady_clock::now();
  // The 1000 ms limit ends the call while the server is still sleeping for 2500 ms. The call must
  // return before 2400 ms, and the message gives the limit in whole seconds.
  auto r = cwFetch(ProxyRequest{silent.base() + "api/ranking", "GET", std::nullopt, {}}, silent.base(), kBodyLimit,
                   std::chrono::milliseconds(1000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error, "Zeitüberschreitung: Der Dienst hat nicht innerhalb von 1 Sekunden geantwortet.");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2400));
}

}  // namespace
}  // namespace orvix
