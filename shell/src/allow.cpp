#include "allow.h"

namespace orvix {

bool allowedByBase(std::string_view url, std::string_view base) {
  return !base.empty() && url.starts_with(base);
}

bool matchesPattern(std::string_view url, std::string_view pattern) {
  if (pattern.ends_with('*')) return url.starts_with(pattern.substr(0, pattern.size() - 1));
  return url == pattern;
}

bool openUrlAllowed(std::string_view url, std::span<const std::string_view> patterns) {
  // Control characters never belong in an address handed to another program.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  for (std::string_view p : patterns)
    if (matchesPattern(url, p)) return true;
  return false;
}

}  // namespace orvix
