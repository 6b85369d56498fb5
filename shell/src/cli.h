#pragma once
// The host's command line: which companion service to use, help and version.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

struct HostArgs {
  enum class Run { app, help, version, usageError } run = Run::app;
  std::string serviceBase;  // an external service; empty: the built-in base
  bool automation = false;  // test builds only: driven by WebKitWebDriver
  std::vector<std::string> publicStandIns;  // test builds only: loopback addresses counted as public
  std::string error;        // for usageError
};

// Flags win over the environment (ORVIX_SERVICE_BASE; ORVIX_TEST_PUBLIC_ADDRESSES in test builds).
HostArgs parseHostArgs(const std::vector<std::string>& args, const char* envBase, const char* envPublic,
                       bool testBuild);

std::string hostHelp(std::string_view builtInBase, bool testBuild);

// The address the service inside the app listens on when the base names this machine
// ("http://127.0.0.1/", "http://localhost:8787/", "http://[::1]/"); nothing for any other base.
std::optional<std::string> embeddedListenAddress(std::string_view base);

}  // namespace orvix
