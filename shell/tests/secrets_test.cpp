/*
 * Exercises the secret_get, secret_set and secret_delete commands of CommandTable against
 * FakeStore, an in-memory store that can be made unreachable. The fixture gives the table a job
 * queue instead of a thread. call() first checks that invoke answered nothing synchronously, then
 * runs queued jobs until the answer arrives. The store's reachable flag decides whether an answer
 * reports "keyring" or "memory", and the tests follow a key across that switch. Validation and
 * caller checks are asserted to reject input before any store method runs, which the calls counter
 * proves.
 */
#include "commands.h"
#include "secrets.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

namespace orvix {
namespace {

using nlohmann::json;

// A desktop store that can be switched off, as when no Secret Service is reachable.
struct FakeStore final : SecretStore {
  // When reachable is false, each method answers with a value-initialized result and leaves items
  // untouched. The command layer then falls back to memory.
  bool reachable = true;
  std::map<std::string, std::string> items;  // name → value
  std::map<std::string, std::string> labels;
  // calls counts every lookup, store and clear, including unreachable ones. The tests use it to
  // prove rejected requests never reached the store.
  int calls = 0;

  void lookup(const SecretRequest& r, SecretDone done) override {
    ++calls;
    if (!reachable) return done({});
    auto it = items.find(r.name);
    // A found name answers with its value. A missing name answers true with nullopt, which shows
    // up as a null value.
    done({true, it == items.end() ? std::nullopt : std::optional(it->second)});
  }
  void store(const SecretRequest& r, SecretDone done) override {
    ++calls;
    if (!reachable) return done({});
    items[r.name] = r.value;
    // The label is kept separately so a test can check the text the store was given for each name.
    labels[r.name] = r.label;
    done({true, std::nullopt});
  }
  void clear(const SecretRequest& r, SecretDone done) override {
    ++calls;
    if (!reachable) return done({});
    items.erase(r.name);
    done({true, std::nullopt});
  }
};

class SecretCommands : public ::testing::Test {
 protected:
  // The host gets a poster that queues jobs in jobs_, a function that returns an empty string for
  // every argument, and the shared fake store. Keeping store_ shared lets the test read and switch
  // the same store the table uses.
  SecretCommands() {
    store_ = std::make_shared<FakeStore>();
    table_ = std::make_unique<CommandTable>(
        ctx_, pool_,
        CommandHost{[this](std::function<void()> job) { jobs_.push_back(std::move(job)); },
                    [](const std::string&) { return std::string(); }, store_});
  }

  struct Result {
    bool ok = false;
    std::string payload;
    json value() const { return json::parse(payload); }
  };

  // The default caller is the application origin with the top-frame flag set.
  Result call(std::string_view name, const json& args, Caller caller = {"http://orvix.localhost", true}) {
    std::optional<Result> result;
    table_->invoke(caller, name, args.dump(), [&](bool ok, std::string p) { result = Result{ok, std::move(p)}; });
    // An answer already present here would mean invoke replied synchronously. The commands must
    // answer through posted jobs.
    EXPECT_FALSE(result) << "answered inside invoke";
    // Jobs may post further jobs, so the queue is drained until empty rather than iterated once.
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
    EXPECT_TRUE(result) << "no answer";
    // With no answer this returns Result{} (ok false, empty payload), and calling value() on that
    // would fail to parse.
    return result.value_or(Result{});
  }

  AppContext ctx_;
  WorkerPool pool_;
  std::shared_ptr<FakeStore> store_;
  // table_ is declared after ctx_, pool_ and store_. They are therefore built before the table
  // that refers to them and destroyed after it.
  std::unique_ptr<CommandTable> table_;
  std::deque<std::function<void()>> jobs_;
};

TEST_F(SecretCommands, KeptInTheDesktopStoreUnderItsLabel) {
  // An unknown key in a reachable store reads as null and still reports "keyring".
  EXPECT_EQ(call("secret_get", {{"name", "ghToken"}}).value(), json::parse(R"({"value":null,"kept":"keyring"})"));
  EXPECT_EQ(call("secret_set", {{"name", "ghToken"}, {"value", "github_pat_11A"}}).value(),
            json::parse(R"({"kept":"keyring"})"));
  EXPECT_EQ(store_->items["ghToken"], "github_pat_11A");
  EXPECT_EQ(store_->labels["ghToken"], "Orvix Ranking – GitHub-Schlüssel (Token)");
  EXPECT_EQ(call("secret_get", {{"name", "ghToken"}}).value()["value"], "github_pat_11A");
  EXPECT_EQ(call("secret_get", {{"name", "psiKey"}}).value()["value"], nullptr);

  // An empty key deletes, like secret_delete.
  EXPECT_EQ(call("secret_set", {{"name", "ghToken"}, {"value", ""}}).value()["kept"], "keyring");
  EXPECT_FALSE(store_->items.contains("ghToken"));
  call("secret_set", {{"name", "serperKey"}, {"value", "sk"}});
  EXPECT_EQ(call("secret_delete", {{"name", "serperKey"}}).value()["kept"], "keyring");
  EXPECT_TRUE(store_->items.empty());
}

TEST_F(SecretCommands, WithoutAStoreTheKeyLivesInMemoryForThisRun) {
  store_->reachable = false;
  EXPECT_EQ(call("secret_get", {{"name", "serperKey"}}).value(), json::parse(R"({"value":null,"kept":"memory"})"));
  EXPECT_EQ(call("secret_set", {{"name", "serperKey"}, {"value", "sk-1"}}).value()["kept"], "memory");
  EXPECT_EQ(call("secret_get", {{"name", "serperKey"}}).value(), json::parse(R"({"value":"sk-1","kept":"memory"})"));

  // Once the store is back, a newer write goes there and the memory copy is dropped.
  store_->reachable = true;
  // The store holds no serperKey yet, but the value written while it was unreachable is still
  // returned in this run.
  EXPECT_EQ(call("secret_get", {{"name", "serperKey"}}).value()["value"], "sk-1");  // still this run's key
  // The first write after the store returns goes to the keyring.
  EXPECT_EQ(call("secret_set", {{"name", "serperKey"}, {"value", "sk-2"}}).value()["kept"], "keyring");
  // Writing the store directly and reading sk-3 back shows the memory copy no longer shadows the
  // store.
  store_->items["serperKey"] = "sk-3";
  EXPECT_EQ(call("secret_get", {{"name", "serperKey"}}).value()["value"], "sk-3");

  store_->reachable = false;
  call("secret_set", {{"name", "psiKey"}, {"value", "p"}});
  // A delete while the store is unreachable clears the memory copy and reports "memory".
  EXPECT_EQ(call("secret_delete", {{"name", "psiKey"}}).value()["kept"], "memory");
  EXPECT_EQ(call("secret_get", {{"name", "psiKey"}}).value()["value"], nullptr);
}

TEST_F(SecretCommands, BadInputIsRefusedInGermanWithoutRepeatingTheKey) {
  const std::string secret = "github_pat_SECRET";
  struct Case {
    const char* what;
    const char* command;
    json args;
    const char* message;
  } cases[] = {
      {"unknown name", "secret_set", {{"name", "lastUrl"}, {"value", secret}}, "Unbekannter Schlüsselname"},
      {"key given as the name", "secret_get", {{"name", secret}}, "Unbekannter Schlüsselname"},
      {"name in other case", "secret_get", {{"name", "GHTOKEN"}}, "Unbekannter Schlüsselname"},
      {"no name", "secret_delete", json::object(), "Unbekannter Schlüsselname"},
      {"arguments not an object", "secret_get", json::array({"ghToken"}), "Unbekannter Schlüsselname"},
      {"value not a text", "secret_set", {{"name", "psiKey"}, {"value", 42}}, "muss ein Text sein"},
      {"no value", "secret_set", {{"name", "psiKey"}}, "muss ein Text sein"},
      {"10,000 characters", "secret_set", {{"name", "psiKey"}, {"value", secret + std::string(9983, 'x')}},
       "zu lang (höchstens 4096 Zeichen)"},
      {"line feed", "secret_set", {{"name", "psiKey"}, {"value", secret + "\nx"}}, "Zeilenumbrüche"},
      {"carriage return", "secret_set", {{"name", "psiKey"}, {"value", secret + "\r"}}, "Zeilenumbrüche"},
      {"NUL", "secret_set", {{"name", "psiKey"}, {"value", secret + std::string(1, '\0') + "x"}}, "Steuerzeichen"},
      {"tab", "secret_set", {{"name", "psiKey"}, {"value", secret + "\tx"}}, "Steuerzeichen"},
      {"DEL", "secret_set", {{"name", "psiKey"}, {"value", secret + "\x7f"}}, "Steuerzeichen"},
      {"unit separator", "secret_set", {{"name", "psiKey"}, {"value", secret + "\x1f"}}, "Steuerzeichen"},
  };
  for (const auto& c : cases) {
    Result r = call(c.command, c.args);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.payload.find(c.message), std::string::npos) << c.what << ": " << r.payload;
    // No error text may contain "SECRET". This covers the case where the key itself is sent as the
    // name.
    EXPECT_EQ(r.payload.find("SECRET"), std::string::npos) << c.what << ": " << r.payload;
  }
  // Every case failed before a single store method was called.
  EXPECT_EQ(store_->calls, 0);
}

TEST_F(SecretCommands, LengthLimitCountsCharactersNotBytes) {
  std::string umlauts;
  // Each "ä" is two bytes in UTF-8. 4096 of them make 8192 bytes and are accepted, while 4097
  // characters are refused, so the limit of 4096 counts characters.
  for (int i = 0; i < 4096; ++i) umlauts += "ä";
  EXPECT_TRUE(call("secret_set", {{"name", "psiKey"}, {"value", umlauts}}).ok);
  EXPECT_FALSE(call("secret_set", {{"name", "psiKey"}, {"value", umlauts + "a"}}).ok);
}

TEST_F(SecretCommands, OnlyTheApplicationTopFrameMayCall) {
  store_->items["ghToken"] = "github_pat_11A";
  // These cover four callers: the right origin outside the top frame, a foreign origin, a loopback
  // IP origin, and an empty origin. Crossed with the three commands, they give twelve calls, each
  // refused with exactly "nicht erlaubt".
  for (Caller caller : {Caller{"http://orvix.localhost", false}, Caller{"http://evil.localhost", true},
                        Caller{"http://127.0.0.1:9", true}, Caller{"", true}}) {
    for (auto [name, args] : {std::pair{"secret_get", json{{"name", "ghToken"}}},
                              std::pair{"secret_set", json{{"name", "ghToken"}, {"value", "x"}}},
                              std::pair{"secret_delete", json{{"name", "ghToken"}}}}) {
      Result r = call(name, args, caller);
      EXPECT_FALSE(r.ok) << caller.origin << " " << name;
      EXPECT_EQ(r.payload, "nicht erlaubt");
    }
  }
  // The stored token is neither read, overwritten nor deleted by any refused call.
  EXPECT_EQ(store_->calls, 0);
  EXPECT_EQ(store_->items["ghToken"], "github_pat_11A");
}

TEST(SecretNames, EveryKeyHasAGermanLabelOfItsOwn) {
  std::set<std::string_view> labels;
  for (const auto& n : kSecretNames) {
    EXPECT_TRUE(n.label.starts_with("Orvix Ranking – ")) << n.name;
    labels.insert(n.label);
  }
  // A set holds each label once, so equal sizes mean no two names share a label.
  EXPECT_EQ(labels.size(), kSecretNames.size());
}

}  // namespace
}  // namespace orvix
