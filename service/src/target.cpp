#include "target.hpp"

#include "text.hpp"

#include <boost/asio/ip/address.hpp>
#include <curl/curl.h>
#include "curl_loop.hpp"
#include <memory>

namespace orvix::service {
namespace {

struct UrlDeleter { void operator()(CURLU* u) const { curl_url_cleanup(u); } };
struct CurlStr { void operator()(char* p) const { curl_free(p); } };

std::optional<std::string> part(CURLU* u, CURLUPart what, unsigned flags) {
  char* out = nullptr;
  if (curl_url_get(u, what, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::unique_ptr<char, CurlStr> owned(out);
  return std::string(out);
}

}  // namespace

std::optional<Target> parseTarget(const std::string& raw, TargetError& err) {
  curlGlobalInit();
  err = TargetError::invalid;
  if (raw.empty() || raw.size() > 8192) return std::nullopt;
  for (unsigned char c : raw)
    if (c < 0x20 || c == 0x7F) return std::nullopt;  // no header injection through the URL
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  if (curl_url_set(u.get(), CURLUPART_URL, raw.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  Target t;
  auto scheme = part(u.get(), CURLUPART_SCHEME, 0);
  if (!scheme) return std::nullopt;
  t.scheme = text::lower(*scheme);
  if (t.scheme != "http" && t.scheme != "https") {
    err = TargetError::scheme;
    return std::nullopt;
  }
  auto host = part(u.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto url = part(u.get(), CURLUPART_URL, CURLU_PUNYCODE);
  if (!host || host->empty() || !port || !url) return std::nullopt;
  t.host = *host;
  if (t.host.size() > 2 && t.host.front() == '[' && t.host.back() == ']') t.host = t.host.substr(1, t.host.size() - 2);
  t.host = text::lower(t.host);
  boost::system::error_code ec;
  boost::asio::ip::make_address(t.host, ec);
  t.hostIsIp = !ec;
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

std::string hostPort(const std::string& host, int port) {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace orvix::service
