/*
 * Drives CommandTable the way the application does. The fixture plays the platform: it collects
 * posted jobs in a queue, runs them on the test thread, and records each address given to open.
 * The tests cover exact command names, the caller check on origin and top frame, and the thread
 * and time limits of cw_fetch. They also cover the open_url, cw_fetch and save_file commands, the
 * JSON bridge envelope, and how buildContext validates its inputs.
 */
#include "commands.h"

#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>
#include <deque>
#include <mutex>

namespace orvix {
namespace {

using nlohmann::json;

// Stands in for the platform: a main loop of our own and a record of opened addresses.
class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    // Tests that fetch replace this base with their own test server's base before invoking.
    ctx_.serviceBase = "http://127.0.0.1:1/";
    table_ = std::make_unique<CommandTable>(
        ctx_, pool_,
        CommandHost{[this](std::function<void()> job) {
                      std::lock_guard lock(mutex_);
                      jobs_.push_back(std::move(job));
                      cv_.notify_all();
                    },
                    [this](const std::string& uri) {
                      // The second callable receives the address to open; it records it and
                      // returns an empty string, and the open_url tests see such calls answered as
                      // ok.
                      opened_.push_back(uri);
                      return std::string();
                    }});
  }

  struct Result {
    bool ok;
    std::string payload;
  };

  // Invokes and runs the "main loop" until the one answer has arrived.
  Result call(std::string_view name, std::string_view args, Caller caller = {"http://orvix.localhost", true}) {
    std::optional<Result> result;
    // The answer may be delivered from a posted job, so the callback only stores it and the loop
    // below runs jobs until it is set.
    table_->invoke(caller, name, args, [&](bool ok, std::string payload) { result = Result{ok, std::move(payload)}; });
    while (!result) {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !jobs_.empty(); });
      // Ten seconds without a new job ends the call with ok false and "timeout" instead of
      // hanging.
      if (jobs_.empty()) return {false, "timeout"};
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released before the job runs, because a job that posts another job would
      // otherwise block on mutex_.
      lock.unlock();
      job();
    }
    return *result;
  }

  AppContext ctx_;
  WorkerPool pool_;
  std::unique_ptr<CommandTable> table_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::string> opened_;
};

TEST_F(CommandsTest, NamesComparedByteForByte) {
  // Leading or trailing spaces, another letter case, a cut-off name, an empty name and names of
  // another form all get "unbekannter Befehl", although the arguments would be valid for cw_fetch.
  for (std::string_view name : {"CW_fetch", "cw_fetch ", " cw_fetch", "cw_fetc", "", "open_URL", "plugin:shell|open"}) {
    Result r = call(name, R"({"url":"http://127.0.0.1:1/","method":"GET"})");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_NE(r.payload.find("unbekannter Befehl"), std::string::npos) << name << ": " << r.payload;
  }
}

TEST_F(CommandsTest, OnlyTheApplicationTopFrameMayCall) {
  struct Case {
    Caller caller;
    bool allowed;
  } cases[] = {
      {{"http://orvix.localhost", true}, true},
      {{"http://orvix.localhost", false}, false},
      {{"http://evil.localhost", true}, false},
      {{"https://orvix.localhost", true}, false},
      {{"http://orvix.localhost:8080", true}, false},
      {{"", true}, false},
  };
  for (const auto& c : cases) {
    Result r = call("open_url", R"({"url":"https://example.com/"})", c.caller);
    EXPECT_EQ(r.ok, c.allowed) << c.caller.origin << " " << r.payload;
    if (!c.allowed) EXPECT_EQ(r.payload, "nicht erlaubt");
  }
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.com/"});
}

int threadCount() {
  // Reads the Linux process status file, whose "Threads:" line holds the current thread count.
  // substr(8) skips the label and stoi skips the spaces after it; -1 means the line was not found.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// 300 calls to a service that never answers: a few threads do the work, the rest wait in
// line, and every call ends within its time limit (counted from the call, queue included).
TEST_F(CommandsTest, ManyCallsToASilentServiceUseFewThreadsAndAllEnd) {
  std::atomic<int> waiting{0};
  // Each connection increments waiting and then holds for 5 s without answering, longer than the 4
  // s limit, so no call gets a reply.
  testing::TestServer silent([&](const testing::Request&, testing::Connection&) {
    ++waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
  });
  ctx_.serviceBase = silent.base();
  // Long enough that a busy machine still gets eight calls to the service before it passes;
  // once it has passed, the calls still in line end without ever reaching it.
  table_->setTimeLimit(std::chrono::milliseconds(4000));
  const int before = threadCount();
  std::vector<Result> results;
  for (int i = 0; i < 300; ++i)
    table_->invoke({"http://orvix.localhost", true}, "cw_fetch",
                   json{{"url", silent.base() + "api/ranking"}, {"method", "GET"}}.dump(),
                   [&](bool ok, std::string payload) { results.push_back({ok, std::move(payload)}); });
  const auto started = std::chrono::steady_clock::now();
  // Polls every 5 ms until eight requests have reached the server, for at most 3.5 s, which is
  // still below the 4 s limit.
  while (waiting < 8 && std::chrono::steady_clock::now() - started < std::chrono::milliseconds(3500))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Before the first call's limit: eight calls at the service at once, never a ninth.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(waiting.load(), 8) << "the host keeps eight threads for fetches";
  const int during = threadCount();
  // Runs posted jobs until all 300 answers are in. A 10 s gap with no job stops the loop, and the
  // size check below then fails.
  while (results.size() < 300) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !jobs_.empty(); });
    if (jobs_.empty()) break;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
  }
  // The pool's threads plus one per connection of the test server.
  EXPECT_LE(during - before, 2 * WorkerPool::kDefaultThreads + 2) << before << " → " << during;
  ASSERT_EQ(results.size(), 300u);
  for (const auto& r : results) {
    EXPECT_FALSE(r.ok);
    // The 4000 ms limit appears in the message as whole seconds.
    EXPECT_EQ(r.payload, "Zeitüberschreitung: Der Dienst hat nicht innerhalb von 4 Sekunden geantwortet.");
  }
}

TEST_F(CommandsTest, OpenUrlSchemes) {
  // mailto and tel are handed to the opener. file: is refused without reaching it, and a missing
  // "url" member is named in the error.
  EXPECT_TRUE(call("open_url", R"({"url":"mailto:a@b.de"})").ok);
  EXPECT_TRUE(call("open_url", R"({"url":"tel:+4930"})").ok);
  Result file = call("open_url", R"({"url":"file:///etc/passwd"})");
  EXPECT_FALSE(file.ok);
  Result missing = call("open_url", R"({"href":"https://a.de/"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.payload.find("„url“"), std::string::npos);
  EXPECT_EQ(opened_, (std::vector<std::string>{"mailto:a@b.de", "tel:+4930"}));
}

TEST_F(CommandsTest, CwFetchRoundTripAndRefusal) {
  testing::TestServer server([](const testing::Request&, testing::Connection& c) { c.send(testing::answer(200, "hi")); });
  ctx_.serviceBase = server.base();
  // The service base is this server, so the fetch is allowed. The payload is JSON with the status
  // and a base64 body, where "aGk=" is "hi".
  Result ok = call("cw_fetch", json{{"url", server.base() + "api/ranking"}, {"method", "GET"}}.dump());
  ASSERT_TRUE(ok.ok) << ok.payload;
  json v = json::parse(ok.payload);
  EXPECT_EQ(v["status"], 200);
  EXPECT_EQ(v["body"], "aGk=");
  Result refused = call("cw_fetch", R"({"url":"http://127.0.0.2/","method":"GET"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.payload, "nicht erlaubt");
  // This URL is also outside the base, yet the error names „method“, so the arguments are checked
  // before the address.
  Result bad = call("cw_fetch", R"({"url":"http://127.0.0.2/"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.payload.find("„method“"), std::string::npos);
}

TEST_F(CommandsTest, SaveFileGoesThroughTheDesktopsDialog) {
  // Without a dialog (no desktop) the command is refused, never answered as saved.
  Result none = call("save_file", R"({"name":"a.csv","text":"x"})");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.payload, "Speichern ist hier nicht möglich.");

  std::vector<SaveRequest> asked;
  SaveOutcome next{SaveOutcome::Kind::saved, "/home/anna/Downloads/a.csv"};
  // A second host whose last callable is the save dialog: it records the request and answers at
  // once with whatever next holds, so each call below chooses its outcome. The middle two
  // callables are left empty.
  CommandHost host{[this](std::function<void()> job) {
                     std::lock_guard lock(mutex_);
                     jobs_.push_back(std::move(job));
                     cv_.notify_all();
                   },
                   {}, {},
                   [&](SaveRequest r, std::function<void(SaveOutcome)> done) {
                     asked.push_back(std::move(r));
                     done(next);
                   }};
  table_ = std::make_unique<CommandTable>(ctx_, pool_, std::move(host));
  Result saved = call("save_file", json{{"name", "website-a.de.csv"}, {"text", "\xEF\xBB\xBF" "Adresse;\"ä\"\r\n"}}.dump());
  ASSERT_TRUE(saved.ok) << saved.payload;
  // A saved outcome answers ok with {"path": ...}, and name and text reach the dialog unchanged,
  // BOM and CRLF included.
  EXPECT_EQ(json::parse(saved.payload), json({{"path", "/home/anna/Downloads/a.csv"}}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].name, "website-a.de.csv");
  EXPECT_EQ(asked[0].text, "\xEF\xBB\xBF" "Adresse;\"ä\"\r\n");

  next = {SaveOutcome::Kind::cancelled, {}};
  Result cancelled = call("save_file", R"({"name":"a.csv","text":"x"})");
  EXPECT_TRUE(cancelled.ok);
  // Cancelling still counts as ok, with JSON null as the payload.
  EXPECT_EQ(cancelled.payload, "null");

  next = {SaveOutcome::Kind::failed, "Keine Berechtigung"};
  Result failed = call("save_file", R"({"name":"a.csv","text":"x"})");
  EXPECT_FALSE(failed.ok);
  // A failed outcome becomes an error with its reason after a fixed prefix.
  EXPECT_EQ(failed.payload, "Die Datei konnte nicht gespeichert werden: Keine Berechtigung");

  // A bad request never reaches the dialog.
  for (std::string_view args : {R"({"name":"../a.csv","text":"x"})", R"({"name":"a.csv"})", "[]"})
    EXPECT_FALSE(call("save_file", args).ok) << args;
  // The count is still three (saved, cancelled, failed), because none of the three bad requests
  // reached the dialog.
  EXPECT_EQ(asked.size(), 3u);
}

TEST(SaveRequest, OnlyAPlainFileNameIsSuggested) {
  struct Case {
    json name;
    bool ok;
  } cases[] = {
      {"website-a.de-2026-01-05.csv", true}, {"Bericht ä ü.csv", true}, {"a", true},
      {"", false}, {".", false}, {"..", false}, {".bashrc", false}, {"../a.csv", false}, {"/etc/a.csv", false},
      {"a/b.csv", false}, {"a\\b.csv", false}, {"a\nb.csv", false}, {std::string("a\0b", 3), false},
      {std::string(201, 'a'), false}, {42, false}, {nullptr, false},
  };
  // Names with a path separator, a leading dot, control characters, NUL, more than 200 characters
  // or a non-string type are refused, and the error names „name“. Non-ASCII letters and names
  // without an extension are kept.
  for (const auto& c : cases) {
    auto r = parseSaveRequest(json{{"name", c.name}, {"text", "x"}});
    EXPECT_EQ(bool(r), c.ok) << c.name.dump();
    if (!c.ok) EXPECT_NE(r.error.find("„name“"), std::string::npos) << r.error;
  }
  EXPECT_FALSE(parseSaveRequest(json{{"name", "a.csv"}, {"text", 5}}));
  // Text of exactly kSaveTextLimit bytes is accepted; one byte more is refused with a message that
  // states the limit.
  EXPECT_TRUE(parseSaveRequest(json{{"name", "a.csv"}, {"text", std::string(kSaveTextLimit, 'x')}}));
  auto big = parseSaveRequest(json{{"name", "a.csv"}, {"text", std::string(kSaveTextLimit + 1, 'x')}});
  EXPECT_EQ(big.error, "Die Datei ist zu groß zum Speichern (mehr als 64 MB).");
}

TEST_F(CommandsTest, BridgeEnvelope) {
  auto bridge = [&](std::string_view message) {
    std::optional<std::string> reply;
    // Replies arrive through the callback, possibly from a posted job, so the helper runs jobs
    // until one comes. After a 10 s gap it returns JSON null, which then fails the checks.
    handleBridgeMessage(*table_, {"http://orvix.localhost", true}, message, [&](std::string r) { reply = r; });
    while (!reply) {
      std::unique_lock lock(mutex_);
      cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !jobs_.empty(); });
      if (jobs_.empty()) return json();
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
    }
    return json::parse(*reply);
  };
  json okReply = bridge(R"({"id":7,"cmd":"open_url","args":{"url":"https://a.de/"}})");
  // A successful reply repeats the id and carries ok true and value null.
  EXPECT_EQ(okReply, json::parse(R"({"id":7,"ok":true,"value":null})"));
  json refused = bridge(R"({"id":8,"cmd":"open_url","args":{"url":"file:///x"}})");
  EXPECT_EQ(refused["id"], 8);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_TRUE(refused["error"].is_string());
  // An envelope that is not an object, lacks an id, has a string id or has a non-string cmd is
  // answered with ok false and id 0.
  for (std::string_view broken : {"", "null", "[]", R"({"cmd":"open_url"})", R"({"id":"1","cmd":"open_url"})",
                                  R"({"id":1,"cmd":5})"}) {
    json r = bridge(broken);
    EXPECT_EQ(r["ok"], false) << broken;
    EXPECT_EQ(r["id"], 0) << broken;
  }
}

TEST(BridgeReply, ErrorTextIsJsonEscaped) {
  json r = json::parse(bridgeReply(3, false, "a \"b\"\n\xff"));
  EXPECT_EQ(r["id"], 3);
  EXPECT_EQ(r["error"], "a \"b\"\n\xEF\xBF\xBD");  // the stray byte becomes U+FFFD
}

TEST(BuildContext, TakesTheServiceItIsGiven) {
  static const Asset start{"/index.html", nullptr, 0};
  ContextInputs in;
  in.serviceBase = "http://127.0.0.1:40123/";
  in.serviceSecret = "s";
  in.automation = true;
  in.addonTemplate = "const CW='@ORVIX_SERVICE_CW@';// @ORVIX_SERVICE_CW@";
  in.assets = AssetTable(&start, 1);
  AppContext ctx;
  std::string error;
  ASSERT_TRUE(buildContext(in, ctx, error)) << error;
  EXPECT_EQ(ctx.serviceBase, "http://127.0.0.1:40123/");
  EXPECT_EQ(ctx.serviceSecret, "s");
  EXPECT_TRUE(ctx.automation);
  EXPECT_EQ(ctx.addonScript, "const CW='http://127.0.0.1:40123';// http://127.0.0.1:40123");
  EXPECT_EQ(ctx.bundleId, "de.kalmundo.orvixranking");
  EXPECT_EQ(ctx.productName, "Orvix Ranking");
}

TEST(BuildContext, Failures) {
  static const Asset start{"/index.html", nullptr, 0};
  static const Asset other{"/other.html", nullptr, 0};
  ContextInputs in;
  in.assets = AssetTable(&start, 1);
  AppContext ctx;
  std::string error;
  // Refused bases: one without a final slash, a scheme other than http, an empty base, and a base
  // containing a quote and script text.
  for (std::string base : {"http://127.0.0.1:8787", "ftp://x/", "", "http://x/';alert(1)//"}) {
    in.serviceBase = base;
    EXPECT_FALSE(buildContext(in, ctx, error)) << base;
  }
  in.serviceBase = "http://127.0.0.1:8787/";
  in.assets = AssetTable(&other, 1);
  // A table without "/index.html" fails, and the error names that key.
  EXPECT_FALSE(buildContext(in, ctx, error));
  EXPECT_NE(error.find("/index.html"), std::string::npos);
}

}  // namespace
}  // namespace orvix
