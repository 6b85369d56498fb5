#pragma once
// ASCII text helpers for protocol text (header lines, labels, request targets): the host and
// the service both link these, so there is one trim, one lower and one percent-decoding.
#include <string>
#include <string_view>

namespace orvix::text {

// HTTP's optional white space plus the line end a header line arrives with.
inline constexpr std::string_view kHttpSpace = " \t\r\n";
// ASCII white space as the WHATWG standards read it (adds the form feed).
inline constexpr std::string_view kAsciiSpace = " \t\n\f\r";

// `s` without leading and trailing characters of `space`.
std::string_view trim(std::string_view s, std::string_view space = kHttpSpace);

// ASCII letters lower-cased; every other byte (UTF-8 included) stays as it is.
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string lower(std::string_view s);

// Percent-decoding only: a "+" stays a plus, and a "%" without two hex digits stays as it is.
std::string percentDecode(std::string_view s);

}  // namespace orvix::text
