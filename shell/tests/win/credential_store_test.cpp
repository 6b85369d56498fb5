// The Windows Credential Manager behind the key commands: what the page keeps must land there
// under the app's name with the key's label, come back unchanged, and go when deleted.
#include "commands.h"
#include "context.h"
#include "platform/shell.h"
#include "secrets.h"
#include "worker_pool.h"

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace orvix {
namespace {

using nlohmann::json;

// The fixture uses the real platform store that createSecretStore builds from ctx_. The test
// bundle id keeps its credentials under their own prefix.
class CredentialStoreTest : public ::testing::Test {
 protected:
  CredentialStoreTest() {
    ctx_.bundleId = "de.kalmundo.orvixranking.test";
    table_ = std::make_unique<CommandTable>(
        ctx_, pool_,
        CommandHost{[this](std::function<void()> job) { jobs_.push_back(std::move(job)); },
                    [](const std::string&) { return std::string(); }, platform::createSecretStore(ctx_)});
  }
  // Every known secret name under the test prefix is deleted so no credential outlives the test.
  // Deleting one that is absent just fails and is ignored.
  ~CredentialStoreTest() override {
    for (const auto& s : kSecretNames)
      CredDeleteW((L"de.kalmundo.orvixranking.test/" + std::wstring(s.name.begin(), s.name.end())).c_str(),
                  CRED_TYPE_GENERIC, 0);
  }

  json call(std::string_view name, const json& args) {
    std::optional<std::pair<bool, std::string>> result;
    table_->invoke({"http://orvix.localhost", true}, name, args.dump(),
                   [&](bool ok, std::string p) { result.emplace(ok, std::move(p)); });
    // Jobs are drained only until an answer arrives. A command that never answers leaves result
    // empty, and the expectation below reports "no answer".
    while (!result && !jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
    EXPECT_TRUE(result && result->first) << (result ? result->second : "no answer");
    // A failed call yields a null json, so callers' lookups on it fail their expectations instead
    // of crashing.
    return result && result->first ? json::parse(result->second) : json();
  }

  // The credential as Windows itself has it.
  static std::optional<CREDENTIALW> read(const wchar_t* target, std::wstring& comment, std::string& blob) {
    PCREDENTIALW c = nullptr;
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &c)) return std::nullopt;
    CREDENTIALW copy = *c;
    comment = c->Comment ? c->Comment : L"";
    blob.assign(reinterpret_cast<const char*>(c->CredentialBlob), c->CredentialBlobSize);
    CredFree(c);
    return copy;
  }

  AppContext ctx_;
  WorkerPool pool_;
  std::deque<std::function<void()>> jobs_;
  std::unique_ptr<CommandTable> table_;
};

TEST_F(CredentialStoreTest, KeysLandInTheCredentialManagerWithTheirLabelAndComeBack) {
  // The key mixes ASCII with multi-byte UTF-8 text, so the blob must keep the bytes exactly as
  // given.
  const std::string key = "sk-Grüße-\xF0\x9F\x94\x91-0123456789";
  EXPECT_EQ(call("secret_set", {{"name", "serperKey"}, {"value", key}})["kept"], "keyring");
  std::wstring comment;
  std::string blob;
  ASSERT_TRUE(read(L"de.kalmundo.orvixranking.test/serperKey", comment, blob));
  EXPECT_EQ(blob, key);
  // The key's label is stored as the credential's comment.
  EXPECT_EQ(comment, L"Orvix Ranking – Serper API-Key");
  json got = call("secret_get", {{"name", "serperKey"}});
  EXPECT_EQ(got["value"], key);
  EXPECT_EQ(got["kept"], "keyring");
}

TEST_F(CredentialStoreTest, DeletedAndUnknownKeysReadAsAbsentFromTheStore) {
  call("secret_set", {{"name", "ghToken"}, {"value", "ghp_abc"}});
  EXPECT_EQ(call("secret_delete", {{"name", "ghToken"}})["kept"], "keyring");
  std::wstring comment;
  std::string blob;
  // After delete, Windows itself no longer has the credential.
  EXPECT_FALSE(read(L"de.kalmundo.orvixranking.test/ghToken", comment, blob));
  for (const char* name : {"ghToken", "psiKey"}) {
    json got = call("secret_get", {{"name", name}});
    EXPECT_TRUE(got["value"].is_null()) << name;
    EXPECT_EQ(got["kept"], "keyring") << name;
  }
  // Deleting a key that was never stored still succeeds and reports "keyring".
  EXPECT_EQ(call("secret_delete", {{"name", "psiKey"}})["kept"], "keyring");  // nothing there: still fine
}

TEST_F(CredentialStoreTest, ASecondSetReplacesTheKey) {
  call("secret_set", {{"name", "psiKey"}, {"value", "alt"}});
  // The second set overwrites the same credential rather than adding another.
  call("secret_set", {{"name", "psiKey"}, {"value", "neu"}});
  EXPECT_EQ(call("secret_get", {{"name", "psiKey"}})["value"], "neu");
}

}  // namespace
}  // namespace orvix
