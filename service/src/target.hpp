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

enum class TargetError { none, invalid, scheme };

// Parses `raw` as an absolute URL. Only http and https are accepted.
std::optional<Target> parseTarget(const std::string& raw, TargetError& err);

// "host:port" for CURLOPT_CONNECT_TO style lists; IPv6 literals in brackets.
std::string hostPort(const std::string& host, int port);

}  // namespace orvix::service
