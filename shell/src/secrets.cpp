/*
 * Checks the page's key requests against the fixed name table and runs get, set and delete through
 * the platform store, falling back to a per-run memory map when there is no store or it answers
 * not ok. parseSecretRequest builds the SecretRequest that SecretKeeper's methods take. Each
 * method answers through its callback with JSON text whose "kept" field says whether the store or
 * memory holds the key.
 */
#include "secrets.h"

#include <algorithm>

namespace orvix {

namespace {

constexpr const char* kBadName = "Unbekannter Schlüsselname – erlaubt sind ghToken, serperKey und psiKey.";
constexpr const char* kBadValue = "Der Schlüssel muss ein Text sein.";
constexpr const char* kTooLong = "Der Schlüssel ist zu lang (höchstens 4096 Zeichen).";
constexpr const char* kControl = "Der Schlüssel darf keine Zeilenumbrüche oder Steuerzeichen enthalten.";

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "ä" is C3 A4, so those two
// bytes count as one.
std::size_t utf8Chars(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Only ASCII controls and DEL match; bytes from 0x80 up belong to UTF-8 sequences and pass.
bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// Returns an already quoted JSON string, ready to splice into the answers.
std::string kept(bool keyring) { return keyring ? "\"keyring\"" : "\"memory\""; }

}  // namespace

Outcome<SecretRequest> parseSecretRequest(const nlohmann::json& args, bool withValue) {
  using R = Outcome<SecretRequest>;
  if (!args.is_object()) return R::fail(kBadName);
  auto name = args.find("name");
  if (name == args.end() || !name->is_string()) return R::fail(kBadName);
  const auto& text = name->get_ref<const std::string&>();
  auto known = std::find_if(kSecretNames.begin(), kSecretNames.end(), [&](const SecretName& n) { return n.name == text; });
  // The name is not echoed: a page that mixed up the arguments would put a key there.
  if (known == kSecretNames.end()) return R::fail(kBadName);
  SecretRequest request{text, std::string(known->label), {}};
  if (!withValue) return R::ok(std::move(request));
  auto value = args.find("value");
  if (value == args.end() || !value->is_string()) return R::fail(kBadValue);
  const auto& v = value->get_ref<const std::string&>();
  if (utf8Chars(v) > kSecretMaxChars) return R::fail(kTooLong);
  if (hasControl(v)) return R::fail(kControl);
  request.value = v;
  return R::ok(std::move(request));
}

void SecretKeeper::get(const SecretRequest& request, std::function<void(std::string)> answer) {
  // A key given in this run without a store is newer than anything a store may hold.
  if (auto it = memory_.find(request.name); it != memory_.end()) {
    return answer("{\"value\":" + nlohmann::json(it->second).dump() + ",\"kept\":" + kept(false) + "}");
  }
  if (!store_) return answer("{\"value\":null,\"kept\":" + kept(false) + "}");
  store_->lookup(request, [answer = std::move(answer)](SecretReply reply) {
    // The value is null when the store failed or holds nothing, and kept still follows reply.ok.
    std::string value = reply.ok && reply.value ? nlohmann::json(*reply.value).dump() : "null";
    answer("{\"value\":" + value + ",\"kept\":" + kept(reply.ok) + "}");
  });
}

void SecretKeeper::set(const SecretRequest& request, std::function<void(std::string)> answer) {
  if (request.value.empty()) return erase(request, std::move(answer));
  // Copies name, value and answer because the store may answer later. On success the memory copy
  // is dropped, so get, which checks memory first, does not return a stale key over the stored
  // one.
  auto keepInMemory = [this, name = request.name, value = request.value, answer](SecretReply reply) {
    if (reply.ok)
      memory_.erase(name);
    else
      memory_[name] = value;
    answer("{\"kept\":" + kept(reply.ok) + "}");
  };
  // A default reply has ok false, so without a store the key goes to memory.
  if (!store_) return keepInMemory({});
  store_->store(request, std::move(keepInMemory));
}

void SecretKeeper::erase(const SecretRequest& request, std::function<void(std::string)> answer) {
  // Memory is cleared before the store answers, whatever it answers.
  memory_.erase(request.name);
  if (!store_) return answer("{\"kept\":" + kept(false) + "}");
  store_->clear(request, [answer = std::move(answer)](SecretReply reply) {
    answer("{\"kept\":" + kept(reply.ok) + "}");
  });
}

}  // namespace orvix
