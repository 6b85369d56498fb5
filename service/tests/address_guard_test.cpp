// Which addresses a stranger's fetch may reach, and how fetch targets are parsed.
#include <gtest/gtest.h>

#include "os_net.hpp"

#include <fstream>
#include <nlohmann/json.hpp>

#include "address_guard.hpp"
#include "target.hpp"

using namespace orvix::service;
using boost::asio::ip::make_address;

TEST(AddressGuard, ClassifiesAddresses) {
  struct Case { const char* addr; bool isPublic; };
  const Case cases[] = {
      {"93.184.216.34", true},    {"1.1.1.1", true},          {"8.8.8.8", true},
      {"127.0.0.1", false},       {"127.255.255.254", false}, {"0.0.0.0", false},
      {"10.0.0.1", false},        {"172.16.0.1", false},      {"172.31.255.255", false},
      {"172.32.0.1", true},       {"192.168.1.1", false},     {"169.254.169.254", false},
      {"100.64.0.1", false},      {"100.127.255.255", false}, {"100.128.0.1", true},
      {"224.0.0.1", false},       {"239.255.255.250", false}, {"240.0.0.1", false},
      {"255.255.255.255", false}, {"192.0.2.10", false},      {"198.18.0.1", false},
      {"2606:4700:4700::1111", true}, {"2a00:1450:4001:82a::200e", true},
      {"::1", false},             {"::", false},              {"fc00::1", false},
      {"fd12:3456::1", false},    {"fe80::1", false},         {"ff02::1", false},
      {"::ffff:127.0.0.1", false}, {"::ffff:8.8.8.8", false}, {"::127.0.0.1", false},
      {"2001:db8::1", false},     {"2002:7f00:1::1", false},  {"2002:0808:0808::1", true},
      {"64:ff9b::7f00:1", false}, {"64:ff9b::808:808", true}, {"fec0::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPublicAddress(make_address(c.addr)), c.isPublic) << c.addr;
}

TEST(AddressGuard, PolicyAppliesToSocketAddressesAndHonoursSwitches) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:10.0.0.1", &v6.sin6_addr);
  // permits is given a raw sockaddr pointer and its length, which is the shape a socket-level
  // callback receives.
  const auto* sa4 = reinterpret_cast<const sockaddr*>(&v4);
  const auto* sa6 = reinterpret_cast<const sockaddr*>(&v6);

  AddressPolicy strict;
  // A default AddressPolicy refuses loopback.
  EXPECT_FALSE(strict.permits(sa4, sizeof v4));
  // It must also look inside the mapped IPv6 wrapper to refuse 10.0.0.1.
  EXPECT_FALSE(strict.permits(sa6, sizeof v6));

  // A true first argument lets private addresses through.
  AddressPolicy dev{true, {}};
  EXPECT_TRUE(dev.permits(sa4, sizeof v4));

  AddressPolicy exempt{false, {make_address("127.0.0.2")}};
  EXPECT_TRUE(exempt.permits(make_address("127.0.0.2")));
  EXPECT_FALSE(exempt.permits(sa4, sizeof v4));
}

// Hosts come back lower case and in Punycode, and the port falls back to 443 for https. Any other
// scheme gives TargetError::scheme. Text with no scheme, no host, or a space and line break in the
// host gives TargetError::invalid and no Target.
TEST(Target, ParsesOnlyHttpAndHttps) {
  struct Case { const char* raw; TargetError err; const char* host; int port; };
  const Case cases[] = {
      {"https://Example.COM/a?b=1", TargetError::none, "example.com", 443},
      {"http://example.com:8080/", TargetError::none, "example.com", 8080},
      {"http://[::1]:81/", TargetError::none, "::1", 81},
      {"https://bücher.de/", TargetError::none, "xn--bcher-kva.de", 443},
      {"file:///etc/passwd", TargetError::scheme, "", 0},
      {"gopher://example.com/", TargetError::scheme, "", 0},
      {"ftp://example.com/", TargetError::scheme, "", 0},
      {"javascript:alert(1)", TargetError::scheme, "", 0},
      {"example.com", TargetError::invalid, "", 0},
      {"http://", TargetError::invalid, "", 0},
      {"http://exa mple.com/\r\nX: y", TargetError::invalid, "", 0},
  };
  for (const auto& c : cases) {
    // err starts uninitialised, so the comparison below relies on parseTarget setting it on every
    // path, success included.
    TargetError err;
    auto t = parseTarget(c.raw, err);
    EXPECT_EQ(err, c.err) << c.raw;
    if (c.err != TargetError::none) {
      EXPECT_FALSE(t) << c.raw;
      continue;
    }
    ASSERT_TRUE(t) << c.raw;
    EXPECT_EQ(t->host, c.host) << c.raw;
    EXPECT_EQ(t->port, c.port) << c.raw;
  }
}

// Each spelling names loopback: a single 32-bit number, a hex short form, a short dotted form and
// an octal first part. Each must come back flagged hostIsIp with a non-public address.
TEST(Target, NumericHostFormsAreRecognisedAsAddresses) {
  // Forms that name loopback without looking like it must not slip past as names.
  for (const char* raw : {"http://2130706433/", "http://0x7f.1/", "http://127.1/", "http://0177.0.0.1/"}) {
    TargetError err;
    auto t = parseTarget(raw, err);
    ASSERT_TRUE(t) << raw;
    if (t->hostIsIp) EXPECT_FALSE(isPublicAddress(make_address(t->host))) << raw;
    else ADD_FAILURE() << raw << " left as name " << t->host << " (resolver must still catch it)";
  }
}

// The table is checked against Node's URL by whatwg_addresses.test.ts: the host we would
// connect to is the host the page's own parser shows for the same text.
TEST(Target, ReadsAddressesAsThePageDoes) {
  // ORVIX_SERVICE_TESTS_DIR must be a string literal, since it is joined to the file name by
  // literal concatenation.
  std::ifstream in(ORVIX_SERVICE_TESTS_DIR "/whatwg_addresses.json");
  ASSERT_TRUE(in) << "fixture missing";
  const auto rows = nlohmann::json::parse(in);
  // This stops an empty or cut fixture from passing without checking anything.
  ASSERT_GT(rows.size(), 20u);
  for (const auto& row : rows) {
    const std::string input = row["input"];
    TargetError err;
    std::optional<Target> t;
    // Rows with a base are resolved as a redirect from that base, the same path a Location header
    // takes.
    if (row.contains("base")) {
      TargetError baseErr;
      auto base = parseTarget(row["base"], baseErr);
      ASSERT_TRUE(base) << row["base"];
      t = parseRedirect(*base, input, err);
    } else {
      t = parseTarget(input, err);
    }
    // A "credentials" reason expects TargetError::credentials. Any other non-empty reason expects
    // TargetError::invalid.
    const std::string refused = row.value("refused", "");
    if (!refused.empty()) {
      EXPECT_FALSE(t) << input;
      EXPECT_EQ(err, refused == "credentials" ? TargetError::credentials : TargetError::invalid) << input;
      continue;
    }
    ASSERT_TRUE(t) << input;
    std::string host = row["hostname"];
    // The fixture's hostname keeps IPv6 brackets, while Target.host has none.
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    // IP hosts are compared as parsed addresses, so different spellings of one address count as
    // equal.
    if (t->hostIsIp)
      EXPECT_EQ(make_address(t->host), make_address(host)) << input;
    else
      EXPECT_EQ(t->host, host) << input;
    EXPECT_EQ(t->port, row["port"].get<int>()) << input;
  }
}
