#pragma once
// The page's three keys (GitHub token, Serper and PageSpeed keys) live in the desktop's
// store for secrets, never in local storage. This unit checks what the page asks for and
// keeps a key in memory for this run when the desktop has no such store.
#include "outcome.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvix {

// The names the page may keep there, each with the label the desktop's key manager shows.
struct SecretName {
  std::string_view name;
  std::string_view label;
};
inline constexpr std::array<SecretName, 3> kSecretNames{{
    {"ghToken", "Orvix Ranking – GitHub-Schlüssel (Token)"},
    {"serperKey", "Orvix Ranking – Serper API-Key"},
    {"psiKey", "Orvix Ranking – PageSpeed API-Key"},
}};

// Keys are short tokens; anything longer is not one of ours.
inline constexpr std::size_t kSecretMaxChars = 4096;

struct SecretRequest {
  std::string name;
  std::string label;
  std::string value;  // set only; empty means delete
};

// Checks {name} (and {value} when withValue); German error texts that never repeat a value.
Outcome<SecretRequest> parseSecretRequest(const nlohmann::json& args, bool withValue);

// What the desktop's store answered. ok false: no store reachable (or it refused), so the
// key is kept in memory instead.
struct SecretReply {
  bool ok = false;
  std::optional<std::string> value;  // lookup only: the stored key, if any
};
using SecretDone = std::function<void(SecretReply)>;

// A platform's store for secrets. Called on the main loop; each call answers exactly once,
// on the main loop, without blocking it.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual void lookup(const SecretRequest& request, SecretDone done) = 0;
  virtual void store(const SecretRequest& request, SecretDone done) = 0;
  virtual void clear(const SecretRequest& request, SecretDone done) = 0;
};

// The commands' side: the platform store first, this run's memory when it fails.
// Main loop only, so the memory needs no lock.
class SecretKeeper {
 public:
  explicit SecretKeeper(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

  // answer gets the result as JSON text: get {"value":…|null,"kept":"keyring"|"memory"},
  // set and delete {"kept":…}.
  void get(const SecretRequest& request, std::function<void(std::string)> answer);
  void set(const SecretRequest& request, std::function<void(std::string)> answer);
  void erase(const SecretRequest& request, std::function<void(std::string)> answer);

 private:
  std::shared_ptr<SecretStore> store_;
  std::map<std::string, std::string> memory_;
};

}  // namespace orvix
