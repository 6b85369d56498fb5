#include "allow.h"

#include "text.hpp"

#include <string>

namespace orvix {

bool allowedByBase(std::string_view url, std::string_view base) {
  return !base.empty() && url.starts_with(base);
}

bool matchesPattern(std::string_view url, std::string_view pattern) {
  if (pattern.ends_with('*')) return url.starts_with(pattern.substr(0, pattern.size() - 1));
  return url == pattern;
}

namespace {

// A field name as a mail program reads it: percent-decoded, letter case ignored.
std::string fieldName(std::string_view s) { return text::lower(text::percentDecode(s)); }

// Some mail programs act on fields such as "attach"; only these four are handed on.
bool mailFieldsAllowed(std::string_view url) {
  size_t q = url.find('?');
  if (q == std::string_view::npos) return true;
  std::string_view query = url.substr(q + 1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::string name = fieldName(pair.substr(0, pair.find('=')));
    if (!pair.empty() && name != "subject" && name != "body" && name != "cc" && name != "bcc") return false;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return true;
}

}  // namespace

bool openUrlAllowed(std::string_view url, std::span<const std::string_view> patterns) {
  // Control characters never belong in an address handed to another program.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  if (url.starts_with("mailto:") && !mailFieldsAllowed(url)) return false;
  for (std::string_view p : patterns)
    if (matchesPattern(url, p)) return true;
  return false;
}

}  // namespace orvix
