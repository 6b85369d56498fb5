#pragma once
// Address rules of the host: which addresses cw_fetch may reach and which the
// open-URL operation may hand to the desktop.
#include <span>
#include <string_view>

namespace orvix {

// True when url begins with the whole base address, byte for byte (letter case
// and the final "/" included), so no look-alike host or longer authority slips by.
bool allowedByBase(std::string_view url, std::string_view base);

// Patterns of the form "scheme:*"; "*" matches any remainder.
bool matchesPattern(std::string_view url, std::string_view pattern);

bool openUrlAllowed(std::string_view url, std::span<const std::string_view> patterns);

}  // namespace orvix
