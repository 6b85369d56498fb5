/*
 * Table-driven checks of the text helpers: percent-decoding's malformed and edge inputs, trim's
 * default set against the WHATWG set, and ASCII-only lower-casing.
 */
#include "text.hpp"

#include <gtest/gtest.h>

namespace orvix::text {
namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a%20b", "a b"},   {"%C3%A4", "\xc3\xa4"}, {"%", "%"},         {"%4", "%4"},
      {"100%", "100%"},   {"%41%4a%4A", "AJJ"},   {"a+b", "a+b"},     {"%zz%2", "%zz%2"},
      {"%00x", std::string_view("\0x", 2)},
  };
  // Printing `c.in` names the failing case within the table.
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
}

TEST(Trim, HttpSpaceByDefaultAsciiSpaceOnRequest) {
  EXPECT_EQ(trim(" \tgzip \r\n"), "gzip");
  EXPECT_EQ(trim("a b"), "a b");
  EXPECT_EQ(trim(" \r\n\t"), "");
  EXPECT_EQ(trim(""), "");
  // The form feed is not in the default HTTP set, so it survives until kAsciiSpace is passed.
  EXPECT_EQ(trim("\fx\f"), "\fx\f");
  EXPECT_EQ(trim("\f x \f", kAsciiSpace), "x");
}

TEST(Lower, AsciiLettersOnly) {
  EXPECT_EQ(lower("Content-Type: GZIP"), "content-type: gzip");
  EXPECT_EQ(lower("\xc3\x84rger"), "\xc3\x84rger");  // "Ärger": UTF-8 bytes untouched
  EXPECT_EQ(lower('Z'), 'z');
  EXPECT_EQ(lower('@'), '@');
}

}  // namespace
}  // namespace orvix::text
