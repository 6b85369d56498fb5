#pragma once
// save_file: the page hands over a text file, the desktop's save dialog asks where it goes.
#include "cw_fetch.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace orvix {

struct SaveRequest {
  std::string name;  // suggested file name, a plain name without any folder
  std::string text;  // written as UTF-8
};

// What the dialog came to: saved at `text` (the path), cancelled, or failed with `text` (German).
struct SaveOutcome {
  enum class Kind { saved, cancelled, failed } kind;
  std::string text;
};

inline constexpr std::size_t kSaveTextLimit = 64u * 1024 * 1024;

// Checks the argument record {"name": …, "text": …}; the error text names the argument.
Outcome<SaveRequest> parseSaveRequest(const nlohmann::json& args);

// The answer to the page: {"path": …} when saved, null when cancelled.
std::string saveAnswer(const SaveOutcome& outcome);

}  // namespace orvix
