/*
 * Fills an Options from command-line flags and ORVIX_SERVICE_* environment variables, and works
 * out how many HTTP loops to run. Each flag writes straight into its Options field and uses that
 * field's current value as its default, so the struct's initialisers are also the documented
 * defaults. The command line is stored before the environment, then a few flags without a bound
 * field are copied over by hand, and the limits are checked. Every parse or range error ends in
 * one message on `err` and exitError.
 */
#include "config.hpp"

#include <boost/program_options.hpp>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace orvix::service {

namespace po = boost::program_options;

// An explicit count is capped at kMaxThreads; 0 takes the core count, and the clamp turns a
// hardware_concurrency() of 0 into one loop.
unsigned httpLoops(const Options& opt) {
  if (opt.threads > 0) return std::min(opt.threads, kMaxThreads);
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

ParseOutcome parseOptions(int argc, const char* const argv[], Options& opt, std::ostream& out, std::ostream& err) {
  po::options_description desc(
      "orvix-ranking-service – companion web service of Orvix Ranking\n\n"
      "Usage: orvix-ranking-service [flags]\n"
      "Every flag can also be given as an environment variable ORVIX_SERVICE_<FLAG>\n"
      "(upper case, dashes as underscores, e.g. ORVIX_SERVICE_PORT=8787); flags win.\n\nFlags");
  desc.add_options()
      ("help,h", "print this help and exit")
      ("listen", po::value(&opt.listen)->default_value(opt.listen), "listen address")
      ("port", po::value(&opt.port)->default_value(opt.port), "listen port (0: ephemeral)")
      ("allow-private", po::value<bool>()->implicit_value(true)->zero_tokens(),
       "also fetch loopback and private addresses (local development and tests only)")
      ("serper-url", po::value(&opt.serperUrl)->default_value(opt.serperUrl), "Serper search endpoint")
      ("ecb-url", po::value(&opt.ecbUrl)->default_value(opt.ecbUrl), "ECB daily reference rates XML")
      ("max-body", po::value(&opt.maxBody)->default_value(opt.maxBody), "decoded body bytes kept per fetch")
      ("max-fetches", po::value(&opt.maxFetches)->default_value(opt.maxFetches), "concurrent outbound requests")
      ("max-held-bytes", po::value(&opt.maxHeldBytes)->default_value(opt.maxHeldBytes),
       "page bytes all fetches may hold together; over it a fetch waits (queue-wait-ms), then 503")
      ("queue-wait-ms", po::value(&opt.queueWaitMs)->default_value(opt.queueWaitMs),
       "how long a request over the limit waits before 503")
      ("connect-timeout-ms", po::value(&opt.connectTimeoutMs)->default_value(opt.connectTimeoutMs),
       "connect time-out per hop")
      ("fetch-timeout-ms", po::value(&opt.fetchTimeoutMs)->default_value(opt.fetchTimeoutMs),
       "time-out of a whole fetch, redirects included")
      ("allowed-origins", po::value<std::string>(),
       "web origins whose pages may call the service, comma-separated (default http://orvix.localhost)")
      ("dns-servers", po::value(&opt.dnsServers)->default_value(opt.dnsServers),
       "name servers as ip:port,… (default: the system's)")
      ("access-log", po::value(&opt.accessLog)->default_value(opt.accessLog), "one line per request on stderr")
      ("threads", po::value(&opt.threads)->default_value(opt.threads),
       "HTTP loops, each on a thread of its own (0: one per core; 1: a single loop)");

  // Maps each derived variable name back to its flag, e.g. "max-body" becomes
  // ORVIX_SERVICE_MAX_BODY.
  std::map<std::string, std::string> envNames;
  for (const auto& o : desc.options()) {
    std::string env = "ORVIX_SERVICE_";
    for (char c : o->long_name()) env += c == '-' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    envNames[env] = o->long_name();
  }
  try {
    po::variables_map vm;
    // Stored first because po::store never overwrites a value already present, which is how flags
    // win over the environment.
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::store(po::parse_environment(desc,
                                    [&](const std::string& env) -> std::string {
                                      auto it = envNames.find(env);
                                      // An empty name makes parse_environment skip the variable,
                                      // so unrelated variables and ORVIX_SERVICE_HELP are ignored.
                                      return it == envNames.end() || it->second == "help" ? "" : it->second;
                                    }),
              vm);
    po::notify(vm);
    // Help is answered before the range checks, so --help prints even beside an out-of-range
    // value.
    if (vm.count("help")) {
      out << desc << "\n";
      return ParseOutcome::exitOk;
    }
    // allow-private has no default, so opt.allowPrivate keeps its value unless the flag or
    // variable is given.
    if (vm.count("allow-private")) opt.allowPrivate = vm["allow-private"].as<bool>();
    if (vm.count("allowed-origins")) {
      opt.allowedOrigins.clear();
      std::string list = vm["allowed-origins"].as<std::string>();
      // Splits on commas and skips empty pieces: "a,,b" yields "a" then "b", and an empty list
      // leaves no allowed origins at all.
      for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) opt.allowedOrigins.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    }
    // Thrown as po::error so range failures reach the same message and exit code as parse
    // failures.
    if (opt.port < 0 || opt.port > 65535) throw po::error("--port must be 0 to 65535");
    if (opt.maxBody == 0 || opt.maxFetches == 0) throw po::error("limits must be positive");
    if (opt.threads > kMaxThreads) throw po::error("--threads must be 0 to " + std::to_string(kMaxThreads));
    return ParseOutcome::run;
  } catch (const std::exception& e) {
    err << "orvix-ranking-service: " << e.what() << "\n(see --help)\n";
    return ParseOutcome::exitError;
  }
}

}  // namespace orvix::service
