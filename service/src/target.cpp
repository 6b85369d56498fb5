/*
 * Turns a user-given address, or a redirect's Location, into a Target: lower-case scheme and host,
 * numeric port, full URL, and whether the host is an IP literal. parseTarget first rewrites the
 * raw text with standardForm, so that libcurl sees the host the URL standard would see, and then
 * has parseStandardForm pull the parts out with libcurl's URL API. parseRedirect resolves a
 * Location against the page it came from and sends the joined address back through parseTarget.
 * Each step first sets err to invalid and sets it to none only on success.
 */
#include "target.hpp"

#include "text.hpp"

#include <boost/asio/ip/address.hpp>
#include <curl/curl.h>
#include "curl_loop.hpp"
#include "text.hpp"
#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace orvix::service {
namespace {

struct UrlDeleter { void operator()(CURLU* u) const { curl_url_cleanup(u); } };
struct CurlStr { void operator()(char* p) const { curl_free(p); } };

// Returns nullopt when libcurl fails or has no such part; the string libcurl allocated is freed by
// CurlStr once it has been copied.
std::optional<std::string> part(CURLU* u, CURLUPart what, unsigned flags) {
  char* out = nullptr;
  if (curl_url_get(u, what, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::unique_ptr<char, CurlStr> owned(out);
  return std::string(out);
}

bool special(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Drops every byte at or below 0x20 from both ends, that is control characters and space; any left
// inside are caught later by hasControl.
std::string_view trimC0(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

bool hasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;  // no header injection through the URL
  return false;
}

// The scheme in lower case, or empty for a relative reference.
std::string schemeOf(std::string_view s) {
  // Only letters, digits, "+", "-" and "." may come before the first colon, so "c:\x" gives "c",
  // while "a/b:c" gives an empty scheme and counts as relative.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return {};
  for (size_t i = 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ':') {
      std::string out(s.substr(0, i));
      for (auto& ch : out) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      return out;
    }
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// For http(s) the URL standard reads a backslash before the query as a slash.
std::string backslashesAsSlashes(std::string_view s) {
  std::string out(s);
  // Only the part before the first "?" or "#" is changed: "//a\b?x\y" becomes "//a/b?x\y".
  const size_t end = std::min(out.find_first_of("?#"), out.size());
  for (size_t i = 0; i < end; ++i)
    if (out[i] == '\\') out[i] = '/';
  return out;
}

// Rewrites an absolute http(s) address into the form libcurl reads with the same host
// as the URL standard: scheme in lower case, exactly two slashes, backslashes as
// slashes, the host percent-decoded. Credentials are refused, not stripped.
std::optional<std::string> standardForm(std::string_view raw, TargetError& err) {
  err = TargetError::invalid;
  std::string_view s = trimC0(raw);
  if (s.empty() || s.size() > 8192 || hasControl(s)) return std::nullopt;
  const std::string scheme = schemeOf(s);
  if (scheme.empty()) return std::nullopt;
  if (!special(scheme)) {
    err = TargetError::scheme;
    return std::nullopt;
  }
  std::string rest = backslashesAsSlashes(s.substr(scheme.size() + 1));
  rest.erase(0, std::min(rest.find_first_not_of('/'), rest.size()));  // "http:x", "http:///x"
  const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = std::string_view(rest).substr(0, authorityEnd);
  if (authority.find('@') != std::string_view::npos) {
    err = TargetError::credentials;
    return std::nullopt;
  }
  // The host ends at the first ":" outside brackets; only the host is percent-decoded.
  const size_t hostEnd = authority.starts_with('[') ? std::min(authority.find(']'), authority.size() - 1) + 1
                                                    : std::min(authority.find(':'), authority.size());
  std::string host = text::percentDecode(authority.substr(0, hostEnd));
  if (host.empty()) return std::nullopt;
  // A decoded host holding any of these characters would be split differently by libcurl, so it is
  // refused; bracketed hosts are left to libcurl.
  if (!authority.starts_with('[') && host.find_first_of(" #%/:<>?@[\\]^|") != std::string::npos) return std::nullopt;
  if (hasControl(host)) return std::nullopt;
  return scheme + "://" + host + std::string(authority.substr(hostEnd)) + rest.substr(authorityEnd);
}

std::optional<Target> parseStandardForm(const std::string& address, TargetError& err) {
  err = TargetError::invalid;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  // CURLU_NON_SUPPORT_SCHEME lets an unknown scheme through to the check below, which reports it
  // as a scheme error; CURLU_URLENCODE encodes characters that are not allowed as written.
  if (curl_url_set(u.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  Target t;
  auto scheme = part(u.get(), CURLUPART_SCHEME, 0);
  if (!scheme) return std::nullopt;
  t.scheme = text::lower(*scheme);
  if (t.scheme != "http" && t.scheme != "https") {
    err = TargetError::scheme;
    return std::nullopt;
  }
  // CURLU_PUNYCODE gives an international host in its ASCII form; CURLU_DEFAULT_PORT gives 80 or
  // 443 when no port is written.
  auto host = part(u.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto url = part(u.get(), CURLUPART_URL, CURLU_PUNYCODE);
  if (!host || host->empty() || !port || !url) return std::nullopt;
  t.host = *host;
  // The brackets come off so that make_address recognises an IPv6 literal; hostPort puts them
  // back.
  if (t.host.size() > 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  t.host = text::lower(t.host);
  boost::system::error_code ec;
  boost::asio::ip::make_address(t.host, ec);
  t.hostIsIp = !ec;
  // stoi throws on text that is not a number or is out of range, which counts as invalid.
  try {
    t.port = std::stoi(*port);
  } catch (...) {
    return std::nullopt;
  }
  if (t.port <= 0 || t.port > 65535) return std::nullopt;
  t.url = *url;
  err = TargetError::none;
  return t;
}

}  // namespace

std::optional<Target> parseTarget(const std::string& raw, TargetError& err) {
  curlGlobalInit();
  auto url = standardForm(raw, err);
  if (!url) return std::nullopt;
  return parseStandardForm(*url, err);
}

std::optional<Target> parseRedirect(const Target& from, const std::string& location, TargetError& err) {
  curlGlobalInit();
  err = TargetError::invalid;
  std::string_view s = trimC0(location);
  if (s.size() > 8192 || hasControl(s)) return std::nullopt;
  const std::string scheme = schemeOf(s);
  std::string relative;
  if (!scheme.empty()) {
    // "http:page" from an http page is relative to it; any other scheme starts afresh.
    if (scheme != from.scheme) return parseTarget(std::string(s), err);
    relative = backslashesAsSlashes(s.substr(scheme.size() + 1));
    if (relative.starts_with("//")) return parseTarget(std::string(s), err);
  } else {
    relative = backslashesAsSlashes(s);
    // "//cdn.example/x" takes the scheme of the page it came from.
    if (relative.starts_with("//")) return parseTarget(from.scheme + ":" + relative, err);
  }
  // An empty Location gives the page's own URL, parsed again.
  if (relative.empty()) return parseStandardForm(from.url, err);
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, from.url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting the relative reference on a handle that already holds the base makes libcurl resolve
  // it against that base; the result is then checked by parseTarget like any address a user gives.
  if (curl_url_set(u.get(), CURLUPART_URL, relative.c_str(), CURLU_URLENCODE) != CURLUE_OK) return std::nullopt;
  auto joined = part(u.get(), CURLUPART_URL, 0);
  if (!joined) return std::nullopt;
  return parseTarget(*joined, err);
}

std::string hostPort(const std::string& host, int port) {
  // Any colon marks an IPv6 literal, so "::1" with 443 gives "[::1]:443".
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace orvix::service
