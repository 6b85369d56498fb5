// Choosing the encoding of a fetched body and converting it to UTF-8.
#include <gtest/gtest.h>

#include "charset.hpp"

using namespace orvix::service;

// Labels match after trimming whitespace and ignoring case, and several legacy labels land
// elsewhere. ISO-8859-1, latin1 and ASCII become windows-1252, ISO-8859-9 becomes windows-1254,
// gb2312 becomes GBK, utf-16 becomes UTF-16LE, and iso-2022-kr becomes replacement.
TEST(Charset, LabelsMapAsBrowsersMapThem) {
  struct Case { const char* label; const char* encoding; };
  const Case cases[] = {
      {"utf-8", "UTF-8"},           {" UTF8 ", "UTF-8"},           {"iso-8859-1", "windows-1252"},
      {"ISO_8859-1", "windows-1252"}, {"latin1", "windows-1252"},  {"us-ascii", "windows-1252"},
      {"ascii", "windows-1252"},    {"iso-8859-9", "windows-1254"}, {"iso-8859-15", "ISO-8859-15"},
      {"x-sjis", "Shift_JIS"},      {"gb2312", "GBK"},              {"utf-16", "UTF-16LE"},
      {"iso-2022-kr", "replacement"}, {"koi8-r", "KOI8-R"},
  };
  // value_or("?") turns a missing result into text that matches no expected name, so the failure
  // message stays readable.
  for (const auto& c : cases) EXPECT_EQ(encodingForLabel(c.label).value_or("?"), c.encoding) << c.label;
  EXPECT_FALSE(encodingForLabel("utf-9"));
  EXPECT_FALSE(encodingForLabel(""));
}

// charsetParam matches the parameter name without regard to case, ignores spaces around '=',
// strips quotes and lower-cases the value. It gives an empty string when there is no charset.
TEST(Charset, ContentTypeParameter) {
  EXPECT_EQ(charsetParam("text/html; charset=ISO-8859-1"), "iso-8859-1");
  EXPECT_EQ(charsetParam("text/html;charset=\"utf-8\""), "utf-8");
  EXPECT_EQ(charsetParam("text/html; foo=bar; Charset = windows-1252 ; x=y"), "windows-1252");
  EXPECT_EQ(charsetParam("text/html"), "");
}

// Only real meta tags count, and content counts only together with http-equiv. Comments and
// attribute values are skipped, an unknown label is passed over for a later meta, and a UTF-16
// label yields UTF-8.
TEST(Charset, MetaPrescan) {
  struct Case { const char* html; const char* encoding; };  // "" = none declared
  const Case cases[] = {
      {"<meta charset=\"iso-8859-1\">", "windows-1252"},
      {"<!doctype html><html><head><META CHARSET=windows-1252>", "windows-1252"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\">", "ISO-8859-2"},
      {"<meta content='text/html; charset=koi8-r' http-equiv='content-type'>", "KOI8-R"},
      // A charset in content without the pragma does not count.
      {"<meta content=\"text/html; charset=iso-8859-2\">", ""},
      // Commented out, or inside another tag's attribute: not a declaration.
      {"<!-- <meta charset=\"iso-8859-2\"> --><p>", ""},
      {"<div title='<meta charset=iso-8859-2>'></div>", ""},
      // UTF-16 declared in a byte stream that is evidently not UTF-16 means UTF-8.
      {"<meta charset=utf-16>", "UTF-8"},
      {"<meta charset=\"bogus\"><meta charset=\"iso-8859-5\">", "ISO-8859-5"},
      {"<metadata charset=iso-8859-2>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prescanMeta(c.html).value_or(""), c.encoding) << c.html;

  // The tag starts at byte 6 + 1100 = 1106, past the 1024-byte window.
  std::string late = "<html>" + std::string(1100, ' ') + "<meta charset=iso-8859-2>";
  EXPECT_FALSE(prescanMeta(late)) << "only the first 1024 bytes are looked at";
}

// Each case names its rule in `why`. A BOM comes first and is dropped, then the header charset,
// then the meta prescan, with UTF-8 otherwise. Bytes that do not decode become U+FFFD.
TEST(Charset, DecodesBodies) {
  struct Case { std::string bytes; const char* contentType; std::string utf8; const char* why; };
  const Case cases[] = {
      {"Gr\xFC\xDF" "e \x80", "text/html; charset=iso-8859-1", "Grüße €", "iso-8859-1 is windows-1252"},
      {"<meta charset=windows-1252>\x93Hi\x94", "text/html", "<meta charset=windows-1252>“Hi”", "meta prescan"},
      {"\xFC", "text/html; charset=utf-8", "\xEF\xBF\xBD", "header wins over nothing"},
      {"<meta charset=iso-8859-2>\xB1", "text/html; charset=iso-8859-1", "<meta charset=iso-8859-2>±",
       "header wins over meta"},
      {"\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e", "text/html; charset=iso-8859-1", "Grüße", "BOM wins and is dropped"},
      {std::string("\xFF\xFEG\0r\0\xFC\0", 8), "text/html", "Grü", "UTF-16LE BOM"},
      {"ok \xC3(\xE2\x82 \xED\xA0\x80 end", "text/html", "ok \xEF\xBF\xBD(\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD end",
       "invalid UTF-8 replaced, surrogates too"},
      {"\x81\x8D", "text/html; charset=windows-1252", "\xC2\x81\xC2\x8D", "bytes undefined in cp1252 map to C1"},
      {"plain", "text/html; charset=utf-9", "plain", "unknown label falls through to UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeBody(c.bytes, c.contentType), c.utf8) << c.why;
}

TEST(Charset, MultiByteEncodingsThroughTheSystem) {
  EXPECT_EQ(toUtf8("\x93\xFA\x96\x7B", "Shift_JIS"), "日本");
}

// Apart from the rest: Wine's code pages for these two (50220, 54936) do not decode them, so the
// Windows build's run under Wine leaves this test out.
TEST(Charset, StatefulAndChineseEncodingsThroughTheSystem) {
  EXPECT_EQ(toUtf8("\x1B$BF|K\\\x1B(B", "ISO-2022-JP"), "日本");
  EXPECT_EQ(toUtf8("\xC4\xE3\xBA\xC3", "GBK"), "你好");
  // The input stops inside the second character: the first survives and the cut one becomes one
  // U+FFFD instead of being dropped.
  EXPECT_EQ(toUtf8("\xC4\xE3\xBA", "GBK"), "你\xEF\xBF\xBD") << "a sequence cut at the end";
}
