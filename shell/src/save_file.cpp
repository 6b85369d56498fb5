#include "save_file.h"

#include <algorithm>

namespace orvix {

namespace {

constexpr const char* kBadName = "ungültiges Argument „name“ für den Befehl „save_file“: Dateiname ohne Ordner erwartet";

// Only a name for the dialog to suggest: a folder part, a control character or a
// hidden-file dot could steer where the user's file lands without their seeing it.
bool plainFileName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name == "." || name == ".." || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '/' || c == '\\'; });
}

}  // namespace

Outcome<SaveRequest> parseSaveRequest(const nlohmann::json& args) {
  using R = Outcome<SaveRequest>;
  if (!args.is_object()) return R::fail(kBadName);
  auto name = args.find("name");
  if (name == args.end() || !name->is_string() || !plainFileName(name->get_ref<const std::string&>()))
    return R::fail(kBadName);
  auto text = args.find("text");
  if (text == args.end() || !text->is_string())
    return R::fail("ungültiges Argument „text“ für den Befehl „save_file“: Text erwartet");
  if (text->get_ref<const std::string&>().size() > kSaveTextLimit)
    return R::fail("Die Datei ist zu groß zum Speichern (mehr als 64 MB).");
  return R::ok({name->get<std::string>(), text->get<std::string>()});
}

std::string saveAnswer(const SaveOutcome& outcome) {
  if (outcome.kind != SaveOutcome::Kind::saved) return "null";
  return nlohmann::json{{"path", outcome.text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvix
