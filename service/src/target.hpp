// Parsing of a fetch target: what the service will connect to and whether the scheme is allowed.
#pragma once
#include <optional>
#include <string>

namespace orvix::service {

struct Target {
  std::string url;     // normalised absolute address as libcurl will request it
  std::string scheme;  // lower case
  std::string host;    // ASCII (Punycode) host name, or the IP literal without brackets
  int port = 0;        // explicit or the scheme's default
  bool hostIsIp = false;
};

enum class TargetError { none, invalid, scheme, credentials };

// Parses `raw` as an absolute URL the way the page's (WHATWG) URL parser reads it, so
// the host we fetch is the host the page shows: for http(s) a backslash is a slash and
// extra slashes after the scheme are skipped. Only http and https are accepted, and no
// user name or password.
std::optional<Target> parseTarget(const std::string& raw, TargetError& err);

// A Location header resolved against the address that sent it, by the same rules.
std::optional<Target> parseRedirect(const Target& from, const std::string& location, TargetError& err);

// "host:port" for libcurl's resolve lists; IPv6 literals in brackets.
std::string hostPort(const std::string& host, int port);

}  // namespace orvix::service
