#include "allow.h"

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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field name as a mail program reads it: percent-decoded, letter case ignored.
std::string fieldName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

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
