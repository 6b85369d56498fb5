// Turning a fetched body into UTF-8 text the way a browser picks the encoding:
// byte-order mark, Content-Type charset, <meta> prescan of the first 1024 bytes, UTF-8.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvix::service {

// Canonical encoding name for a label as the WHATWG Encoding Standard maps labels
// (so "iso-8859-1" and "us-ascii" become "windows-1252"); nullopt for unknown labels.
std::optional<std::string> encodingForLabel(std::string_view label);

// The charset parameter of a Content-Type value, or the empty text.
std::string charsetParam(std::string_view contentType);

// The encoding declared by <meta charset> or <meta http-equiv content> in the first
// 1024 bytes, following the HTML prescan algorithm; nullopt when none is declared.
std::optional<std::string> prescanMeta(std::string_view bytes);

// Converts `bytes` from `encoding` (a canonical name) to UTF-8; bytes that are not
// valid in that encoding become U+FFFD.
std::string toUtf8(std::string_view bytes, const std::string& encoding);

// Appends one code point as UTF-8.
void appendCodePoint(std::string& out, uint32_t cp);

// The whole decision: which encoding, then the conversion. BOM bytes are dropped.
std::string decodeBody(std::string_view bytes, std::string_view contentType);

}  // namespace orvix::service
