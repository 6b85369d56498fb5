#pragma once
// UTF-8 ⇄ UTF-16 for the Windows API.
#include <string>
#include <string_view>

namespace orvix::platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace orvix::platform::win
