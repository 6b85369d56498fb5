/*
 * Turns fetched page bytes into UTF-8 text. decodeBody picks the encoding in a fixed order: a byte
 * order mark, then the Content-Type charset parameter, then a prescan of the first 1024 bytes for
 * a meta declaration, then UTF-8. Labels are matched through a table of the WHATWG label lists.
 * UTF-8 and a few special encodings are decoded here; the others go to the platform converter.
 * Malformed UTF-8 input yields replacement characters instead of failing.
 */
#include "charset.hpp"

#include "platform/os.hpp"
#include "text.hpp"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <vector>

namespace orvix::service {
namespace {

using text::lower;
// The same five characters as text::kAsciiSpace.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string lowerTrim(std::string_view s) { return lower(text::trim(s, text::kAsciiSpace)); }

// Label lists of the WHATWG Encoding Standard, by the encoding they name.
const std::unordered_map<std::string, std::string>& labelMap() {
  // Built once, on the first call; a function-local static is initialised only once, even when
  // several threads make that first call together.
  static const auto map = [] {
    const std::vector<std::pair<const char*, std::vector<const char*>>> encodings = {
        {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
        {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
        {"ISO-8859-2", {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
                        "iso_8859-2:1987", "l2", "latin2"}},
        {"ISO-8859-3", {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
                        "iso_8859-3:1988", "l3", "latin3"}},
        {"ISO-8859-4", {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
                        "iso_8859-4:1988", "l4", "latin4"}},
        {"ISO-8859-5", {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
                        "iso_8859-5", "iso_8859-5:1988"}},
        {"ISO-8859-6", {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
                        "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
                        "iso_8859-6", "iso_8859-6:1987"}},
        {"ISO-8859-7", {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
                        "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {"ISO-8859-8", {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
                        "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
        {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
        {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
        {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
        {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {"ISO-8859-16", {"iso-8859-16"}},
        {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {"KOI8-U", {"koi8-ru", "koi8-u"}},
        {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {"windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
        {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
        {"windows-1252", {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
                          "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
                          "us-ascii", "windows-1252", "x-cp1252"}},
        {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
        {"windows-1254", {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
                          "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
        {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
        {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
        {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
        {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
        {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {"GBK", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58",
                 "x-gbk"}},
        {"gb18030", {"gb18030"}},
        {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
        {"Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
        {"EUC-KR", {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
                    "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
        {"replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
                         "replacement"}},
        {"UTF-16BE", {"unicodefffe", "utf-16be"}},
        {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {"x-user-defined", {"x-user-defined"}},
    };
    std::unordered_map<std::string, std::string> m;
    // emplace keeps the first mapping should a label ever appear twice.
    for (const auto& [name, labels] : encodings)
      for (const char* l : labels) m.emplace(l, name);
    return m;
  }();
  return map;
}

}  // namespace

// Writes `cp` as 1 to 4 UTF-8 bytes. For example 0xE4 becomes 0xC0|(0xE4>>6) = 0xC3, then
// 0x80|(0xE4&0x3F) = 0xA4.
void appendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// UTF-8 with every ill-formed sequence replaced; the common all-valid case is a copy.
std::string sanitizeUtf8(std::string_view in) {
  // The output is copied in runs. Only a bad sequence breaks a run; it is then replaced.
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  size_t validFrom = 0;  // start of the run of well-formed bytes not yet copied
  auto flush = [&](size_t upTo) { out.append(in.substr(validFrom, upTo - validFrom)); };
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Bytes 0x80 to 0xC1 and 0xF5 and above keep len 0. They cannot start a sequence, so each
    // becomes one replacement.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      // A raised lower bound after 0xE0 or 0xF0 refuses overlong forms. The upper bound after 0xF4
      // stops code points above U+10FFFF.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // k ends at the first byte out of range, or at the end of input; only the second byte has the
    // narrowed bounds.
    size_t k = 1;
    if (len > 0)
      for (; k < len && i + k < n; ++k) {
        unsigned char b = s[i + k];
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
      }
    // A sequence cut off by the end of input is replaced too. For example "\xE2\x82" at the end
    // gives k = 2 < 3: one replacement, and i moves past both bytes.
    if (len == 0 || k < len) {
      flush(i);
      out += kReplacement;  // the maximal valid prefix becomes one replacement character
      validFrom = i + k;
    }
    // After "\xE2\x82A", k stops at 2, so the "A" is read on the next pass as ASCII instead of
    // being swallowed.
    i += k;
  }
  flush(n);
  return out;
}


// Only `s` is lower-cased, so `word` must already be lower-case.
bool startsWithCI(std::string_view s, size_t pos, std::string_view word) {
  if (pos + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (lower(s[pos + i]) != word[i]) return false;
  return true;
}

// "Get an attribute" of the prescan algorithm; false when there is none.
bool getAttribute(std::string_view s, size_t& pos, std::string& name, std::string& value) {
  const size_t n = s.size();
  while (pos < n && (isSpace(s[pos]) || s[pos] == '/')) ++pos;
  // At ">" or at the end there is no further attribute; callers stop their attribute loop there.
  if (pos >= n || s[pos] == '>') return false;
  name.clear();
  value.clear();
  for (;;) {
    if (pos >= n) return false;
    char c = s[pos];
    // An "=" as the first character is taken into the name rather than ending it.
    if (c == '=' && !name.empty()) {
      ++pos;
      break;
    }
    if (isSpace(c)) {
      while (pos < n && isSpace(s[pos])) ++pos;
      if (pos >= n) return false;
      // A name followed by space but no "=" has an empty value; `pos` is left on the next
      // character for the next call.
      if (s[pos] != '=') return true;
      ++pos;
      break;
    }
    // `pos` stays on the "/" or ">": the next call skips the "/" or reports the ">" as the end.
    if (c == '/' || c == '>') return true;
    name += lower(c);
    ++pos;
  }
  while (pos < n && isSpace(s[pos])) ++pos;
  if (pos >= n) return false;
  if (s[pos] == '"' || s[pos] == '\'') {
    char quote = s[pos++];
    for (;;) {
      // An unterminated quote within the scanned bytes ends the prescan of this tag.
      if (pos >= n) return false;
      if (s[pos] == quote) {
        ++pos;
        return true;
      }
      // Values are lower-cased in full, so "Content-Type" matches the comparison against
      // "content-type".
      value += lower(s[pos++]);
    }
  }
  // "name=>" gives an empty value, and ">" is left for the caller.
  if (s[pos] == '>') return true;
  value += lower(s[pos++]);
  for (;;) {
    if (pos >= n) return false;
    if (isSpace(s[pos]) || s[pos] == '>') return true;
    value += lower(s[pos++]);
  }
}

// "Extract a character encoding from a meta element" (the content attribute).
std::optional<std::string> charsetFromMetaContent(std::string_view s) {
  // For "text/html; charset=utf-8" the search finds "charset" at index 11, skips the "=", and
  // returns "utf-8", reading up to white space or ";".
  size_t pos = 0;
  const size_t n = s.size();
  for (;;) {
    size_t found = std::string_view::npos;
    for (size_t i = pos; i + 7 <= n; ++i)
      if (startsWithCI(s, i, "charset")) {
        found = i;
        break;
      }
    if (found == std::string_view::npos) return std::nullopt;
    pos = found + 7;
    while (pos < n && isSpace(s[pos])) ++pos;
    // A "charset" with no "=" after it is skipped, and the search goes on behind it, so "charsetx;
    // charset=koi8-r" still yields "koi8-r".
    if (pos >= n || s[pos] != '=') continue;
    ++pos;
    while (pos < n && isSpace(s[pos])) ++pos;
    if (pos >= n) return std::nullopt;
    if (s[pos] == '"' || s[pos] == '\'') {
      char quote = s[pos];
      size_t end = s.find(quote, pos + 1);
      // An opening quote without a closing one yields no charset.
      if (end == std::string_view::npos) return std::nullopt;
      return std::string(s.substr(pos + 1, end - pos - 1));
    }
    size_t end = pos;
    while (end < n && !isSpace(s[end]) && s[end] != ';') ++end;
    return std::string(s.substr(pos, end - pos));
  }
}

}  // namespace

// The label is trimmed of ASCII white space and lower-cased before lookup, so " Latin1 " finds
// "windows-1252".
std::optional<std::string> encodingForLabel(std::string_view label) {
  const auto& m = labelMap();
  auto it = m.find(lowerTrim(label));
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// Returns the charset parameter lower-cased and with matching quotes stripped, or an empty string.
// For `text/html; Charset="UTF-8"`, the name " Charset" trims to "charset", and the value becomes
// `"utf-8"`, then utf-8.
std::string charsetParam(std::string_view ct) {
  size_t pos = 0;
  while ((pos = ct.find(';', pos)) != std::string_view::npos) {
    ++pos;
    size_t eq = ct.find('=', pos);
    // A ";" with no "=" anywhere after it ends the search.
    if (eq == std::string_view::npos) break;
    // Other parameters are skipped; the next find starts inside this one, at its "=" and value.
    if (lowerTrim(ct.substr(pos, eq - pos)) != "charset") continue;
    std::string_view v = ct.substr(eq + 1);
    v = v.substr(0, v.find(';'));
    std::string out = lowerTrim(v);
    if (out.size() >= 2 && (out.front() == '"' || out.front() == '\'') && out.back() == out.front())
      out = out.substr(1, out.size() - 2);
    return out;
  }
  return {};
}

std::optional<std::string> prescanMeta(std::string_view bytes) {
  // Only the first 1024 bytes are looked at; a declaration further in is not found.
  const std::string_view s = bytes.substr(0, std::min<size_t>(bytes.size(), 1024));
  const size_t n = s.size();
  size_t pos = 0;
  std::string name, value;
  while (pos < n) {
    if (s[pos] != '<') {  // only a '<' can start anything the prescan looks at
      pos = s.find('<', pos);
      if (pos == std::string_view::npos) break;
    }
    // The search for "-->" starts two bytes in, so "<!-->" is a whole comment. An unterminated
    // comment ends the prescan with no result.
    if (s.compare(pos, 4, "<!--") == 0) {
      size_t end = s.find("-->", pos + 2);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 3;
      continue;
    }
    // "<meta" must be followed by white space or "/", so "<metadata" is handled as an ordinary
    // tag.
    if (startsWithCI(s, pos, "<meta") && pos + 5 < n && (isSpace(s[pos + 5]) || s[pos + 5] == '/')) {
      pos += 5;
      // Only the first occurrence of each attribute name counts; repeats are skipped.
      std::vector<std::string> seen;
      bool gotPragma = false;
      int needPragma = -1;  // -1 unknown, 0 no, 1 yes
      std::optional<std::string> charset;
      while (getAttribute(s, pos, name, value)) {
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        if (name == "http-equiv" && value == "content-type") {
          gotPragma = true;
        } else if (name == "content" && !charset) {
          if (auto label = charsetFromMetaContent(value)) {
            if (auto enc = encodingForLabel(*label)) charset = *enc;
            else charset = std::string();  // declared but unknown: not usable
            // A charset taken from content only counts with an http-equiv="content-type" in the
            // same tag.
            needPragma = 1;
          }
        } else if (name == "charset") {
          auto enc = encodingForLabel(value);
          charset = enc ? *enc : std::string();
          // A charset attribute counts on its own; if a content charset was found first, this one
          // replaces it.
          needPragma = 0;
        }
      }
      // An unknown label leaves an empty charset and so is never used; the scan moves on to later
      // tags.
      bool usable = needPragma != -1 && !(needPragma == 1 && !gotPragma) && charset && !charset->empty();
      if (usable) {
        // A meta tag declaring UTF-16 in these ASCII-readable bytes is read as UTF-8, and
        // x-user-defined as windows-1252.
        if (*charset == "UTF-16BE" || *charset == "UTF-16LE") return std::string("UTF-8");
        if (*charset == "x-user-defined") return std::string("windows-1252");
        return charset;
      }
      // getAttribute stopped on the ">" or at the end; this steps past it.
      ++pos;
      continue;
    }
    // Any other start or end tag is skipped with its attributes, so a "<meta" inside an attribute
    // value is not taken for a tag.
    if (s[pos] == '<' && pos + 1 < n &&
        (std::isalpha(static_cast<unsigned char>(s[pos + 1])) ||
         (s[pos + 1] == '/' && pos + 2 < n && std::isalpha(static_cast<unsigned char>(s[pos + 2]))))) {
      while (pos < n && !isSpace(s[pos]) && s[pos] != '>') ++pos;
      while (getAttribute(s, pos, name, value)) {
      }
      ++pos;
      continue;
    }
    // Other markup ("<!", "<?", or "</" without a letter) is skipped up to its ">"; an unclosed
    // one ends the prescan.
    if (s.compare(pos, 2, "<!") == 0 || s.compare(pos, 2, "</") == 0 || s.compare(pos, 2, "<?") == 0) {
      size_t end = s.find('>', pos + 2);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 1;
      continue;
    }
    // A "<" that starts nothing is passed over one byte at a time.
    ++pos;
  }
  return std::nullopt;
}

std::string toUtf8(std::string_view bytes, const std::string& encoding) {
  if (encoding == "UTF-8") return sanitizeUtf8(bytes);
  // Any non-empty input decodes to a single replacement character; empty input stays empty.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string(kReplacement);
  if (encoding == "x-user-defined") {
    std::string out;
    // Bytes from 0x80 up map into U+F780 to U+F7FF, so 0x80 becomes U+F780 and 0xFF becomes
    // U+F7FF.
    for (unsigned char c : bytes) appendCodePoint(out, c < 0x80 ? c : 0xF780 + (c - 0x80));
    return out;
  }
  bool ok = false;
  std::string out = os::legacyToUtf8(bytes, encoding, ok);
  // If the platform converter reports failure, the bytes are read as UTF-8 instead, with
  // ill-formed sequences replaced.
  return ok ? out : sanitizeUtf8(bytes);
}

std::string decodeBody(std::string_view bytes, std::string_view contentType) {
  // A byte order mark outranks both the header and the page's own declaration, and is removed
  // before decoding.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return toUtf8(bytes.substr(3), "UTF-8");
  if (bytes.substr(0, 2) == "\xFE\xFF") return toUtf8(bytes.substr(2), "UTF-16BE");
  if (bytes.substr(0, 2) == "\xFF\xFE") return toUtf8(bytes.substr(2), "UTF-16LE");
  // An unknown label in the header falls through to the meta prescan, not straight to UTF-8.
  if (auto label = charsetParam(contentType); !label.empty())
    if (auto enc = encodingForLabel(label)) return toUtf8(bytes, *enc);
  if (auto enc = prescanMeta(bytes)) return toUtf8(bytes, *enc);
  return toUtf8(bytes, "UTF-8");
}

}  // namespace orvix::service
