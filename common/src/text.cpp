/*
 * Implements the shared text helpers: trimming by a chosen set of characters, ASCII lower-casing
 * that reuses the inline per-character lower, and percent-decoding.
 */
#include "text.hpp"

namespace orvix::text {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string_view trim(std::string_view s, std::string_view space) {
  const auto b = s.find_first_not_of(space);
  // Empty input or input made only of `space` characters yields an empty view.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two more bytes, so a "%" in the last two positions is copied as it is.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%%41" the first "%" fails (its next byte is not hex) and is copied; the second
        // decodes 4*16+1 = 65, an "A".
        out += char(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace orvix::text
