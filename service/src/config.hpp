// The service's settings: command-line flags with ORVIX_SERVICE_* environment equivalents.
#pragma once
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "resolver.hpp"

namespace orvix::service {

struct Options {
  std::string listen = "127.0.0.1";
  int port = 8787;  // 0: an ephemeral port
  bool allowPrivate = false;
  std::string serperUrl = "https://google.serper.dev/search";
  std::string ecbUrl = "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml";
  size_t maxBody = 8u << 20;
  size_t maxFetches = 1024;
  size_t maxHeldBytes = 128u << 20;
  long queueWaitMs = 2000;
  long connectTimeoutMs = 10000;
  long fetchTimeoutMs = 25000;
  // Pages on other sites must not use the service as their proxy: a request that names an
  // Origin must name one of these. The desktop host's requests carry none.
  std::vector<std::string> allowedOrigins = {"http://orvix.localhost"};
  std::string dnsServers;  // "ip:port,…"; empty: the system's resolver configuration
  bool accessLog = true;

  // The service inside the desktop app, not flags: only requests that carry this secret
  // (header kSecretHeader) and name the service's own address as Host are served, and
  // addresses the user chose may be private.
  std::string secret;
  bool privateWhenChosen = false;

  // Seams for tests, not flags: loopback addresses that stand in for public ones,
  // a resolver of their own and how long its answers are kept, and how long the exchange rate is kept.
  std::vector<boost::asio::ip::address> exemptAddresses;
  ResolveFn resolve;
  std::chrono::seconds nameCacheTtl = std::chrono::seconds(60);
  std::chrono::milliseconds rateMaxAge = std::chrono::hours(6);
  std::chrono::milliseconds shutdownGrace = std::chrono::seconds(5);
};

inline constexpr const char* kSecretHeader = "X-Orvix-Key";

enum class ParseOutcome { run, exitOk, exitError };

// Reads the flags and the environment (flags win). --help goes to `out`, errors to `err`.
ParseOutcome parseOptions(int argc, const char* const argv[], Options& opt, std::ostream& out, std::ostream& err);

}  // namespace orvix::service
