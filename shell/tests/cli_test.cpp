/*
 * Tests the host's command-line handling. parseHostArgs picks the run mode and service base from
 * the arguments, an environment value and a test-build flag, and hostHelp lists the options.
 * embeddedListenAddress turns a service base on this machine into the address to listen on and
 * refuses everything else.
 */
#include "cli.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

using Mode = HostArgs::Run;

TEST(HostArgs, ServiceFromFlagOrEnvironmentAndTestOnlyFlags) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    bool testBuild;
    Mode mode;
    std::string base;
    bool automation;
  };
  // Each row gives arguments, environment value, test-build flag and expected mode; base and
  // automation are compared only for app mode. The rows show that --service beats the environment
  // and that "--service=value" equals the two-word form. "--automation" is a usage error outside
  // test builds, and help wins even before an unknown flag.
  const Case cases[] = {
      {{}, nullptr, false, Mode::app, "", false},
      {{}, "https://svc.example.net/", false, Mode::app, "https://svc.example.net/", false},
      {{"--service", "http://127.0.0.1:8787/"}, "https://svc.example.net/", false, Mode::app, "http://127.0.0.1:8787/", false},
      {{"--service=https://svc.example.net/"}, nullptr, false, Mode::app, "https://svc.example.net/", false},
      {{"--automation"}, nullptr, true, Mode::app, "", true},
      {{"--automation"}, nullptr, false, Mode::usageError, "", false},
      {{"--service"}, nullptr, false, Mode::usageError, "", false},
      {{"--frobnicate"}, nullptr, false, Mode::usageError, "", false},
      {{"--help"}, nullptr, false, Mode::help, "", false},
      {{"-h", "--frobnicate"}, nullptr, false, Mode::help, "", false},
      {{"--version"}, nullptr, false, Mode::version, "", false},
  };
  for (const auto& c : cases) {
    HostArgs a = parseHostArgs(c.args, c.env, nullptr, c.testBuild);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(a.run, c.mode) << what;
    if (c.mode == Mode::app) {
      EXPECT_EQ(a.serviceBase, c.base) << what;
      EXPECT_EQ(a.automation, c.automation) << what;
    }
    // Every usage error must point the user to --help.
    if (c.mode == Mode::usageError) EXPECT_NE(a.error.find("--help"), std::string::npos) << what;
  }
  // The third argument is a comma-separated list with empty items dropped, and it is kept only
  // when the last argument marks a test build.
  EXPECT_EQ(parseHostArgs({}, nullptr, "127.0.0.2,,127.0.0.3", true).publicStandIns,
            (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  EXPECT_TRUE(parseHostArgs({}, nullptr, "127.0.0.2", false).publicStandIns.empty()) << "test builds only";
}

TEST(HostArgs, HelpNamesTheServiceChoices) {
  std::string embedded = hostHelp("http://127.0.0.1/", false);
  for (const char* s : {"--service", "ORVIX_SERVICE_BASE", "--help", "--version", "127.0.0.1"})
    EXPECT_NE(embedded.find(s), std::string::npos) << s;
  // --automation appears in the help only when the test-build flag is true, and the given base
  // appears in the text.
  EXPECT_EQ(embedded.find("--automation"), std::string::npos);
  EXPECT_NE(hostHelp("https://svc.example.net/", true).find("https://svc.example.net/"), std::string::npos);
  EXPECT_NE(hostHelp("https://svc.example.net/", true).find("--automation"), std::string::npos);
}

TEST(EmbeddedListenAddress, OnlyBasesOnThisMachine) {
  struct Case { const char* base; std::optional<std::string> listen; };
  // Only http URLs are accepted, and only when the host is localhost, [::1] or a dotted 127.x.y.z
  // with each part at most 255. The port is dropped and localhost becomes 127.0.0.1. User info,
  // https, longer host names, other ranges, other IPv6 hosts and the single-number form give
  // nullopt.
  const Case cases[] = {
      {"http://127.0.0.1/", "127.0.0.1"},
      {"http://127.0.0.1:8787/", "127.0.0.1"},
      {"http://127.1.2.3/", "127.1.2.3"},
      {"http://localhost:8787/", "127.0.0.1"},
      {"http://[::1]:8787/", "::1"},
      {"https://127.0.0.1/", std::nullopt},
      {"https://svc.example.net/", std::nullopt},
      {"http://127.0.0.1.example.net/", std::nullopt},
      {"http://localhost.example.net/", std::nullopt},
      {"http://user@127.0.0.1/", std::nullopt},
      {"http://128.0.0.1/", std::nullopt},
      {"http://127.0.0.256/", std::nullopt},
      {"http://2130706433/", std::nullopt},
      {"http://[::2]/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(embeddedListenAddress(c.base), c.listen) << c.base;
}

}  // namespace
}  // namespace orvix
