/*
 * Checks the URL gates of the permission code. allowedByBase must accept a URL only when it begins
 * with the complete base text. openUrlAllowed must accept only the default schemes of Permissions,
 * and mailto addresses may carry only a few query fields. Each table test runs its cases through
 * one call and names the failing URL in the message.
 */
#include "allow.h"
#include "context.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

TEST(AllowedByBase, WholeBaseByteForByte) {
  // Every accepted URL here begins with exactly these 24 characters. The rows show that nothing is
  // normalised: a different letter case, an explicit default port or a missing final slash each
  // make a different prefix, and each is refused.
  const std::string_view base = "https://svc.example.net/";
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://svc.example.net/", true},                      // the base with "/" alone
      {"https://svc.example.net/api/ranking?a=fetch&u=x", true},
      {"https://svc.example.net", false},                      // without the final "/"
      {"https://SVC.example.net/api/ranking", false},          // host letter case
      {"HTTPS://svc.example.net/api/ranking", false},          // scheme letter case
      {"https://svc.example.net@evil.test/", false},           // base followed by "@evil"
      {"https://svc.example.net.evil.test/", false},           // look-alike host
      {"https://svc.example.net:443/", false},                 // explicit port is another text
      {"http://svc.example.net/", false},                      // other scheme
      {"https://svc.example.ne/", false},                      // shorter
      {"", false},
      {" https://svc.example.net/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowedByBase(c.url, base), c.allowed) << c.url;
}

// An empty base is refused outright, although a plain prefix test would pass every URL.
TEST(AllowedByBase, EmptyBaseAllowsNothing) { EXPECT_FALSE(allowedByBase("http://x/", "")); }

TEST(OpenUrl, DefaultPatterns) {
  // A default-constructed Permissions supplies the list, so these rows pin the default
  // openUrlPatterns. http, https, mailto and tel pass only with their colon; other schemes, a bare
  // "mailto" and a URL holding a newline fail.
  Permissions p;
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"https://example.com/", true},   {"http://example.com/a?b", true}, {"mailto:info@example.com", true},
      {"tel:+49301234", true},          {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
      {"ftp://example.com/", false},    {"orvix://x", false},             {"https:/", false},
      {"", false},                      {"https://a.test/\nx", false},    {"mailto", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openUrlAllowed(c.url, p.openUrlPatterns), c.allowed) << c.url;
}

TEST(OpenUrl, MailAddressesCarryOnlyHarmlessFields) {
  // Accepted fields are subject, body, cc and bcc in any letter case, and an empty trailing field
  // passes. A single field outside that set refuses the whole address, even when its name is only
  // percent-encoded.
  Permissions p;
  struct Case {
    std::string_view url;
    bool allowed;
  } cases[] = {
      {"mailto:a@b.de?subject=SEO-Bericht&body=Hallo%20du", true},
      {"mailto:a@b.de?CC=c@d.de&bcc=e@f.de", true},
      {"mailto:a@b.de?subject=x&", true},
      {"mailto:a@b.de?attach=/etc/passwd", false},
      {"mailto:a@b.de?subject=x&attachment=%2Fetc%2Fpasswd", false},
      {"mailto:a@b.de?%61ttach=/etc/passwd", false},  // a mail program decodes the name
      {"mailto:a@b.de?Attach=x", false},
      {"mailto:a@b.de?to=c@d.de&in-reply-to=x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openUrlAllowed(c.url, p.openUrlPatterns), c.allowed) << c.url;
}

TEST(OpenUrl, PatternMatching) {
  // A pattern ending in "*" matches any text that starts with the part before the star. Without
  // the star the match is exact, so "exactly" fails "exact" and "te" is too short for "tel:".
  EXPECT_TRUE(matchesPattern("tel:", "tel:*"));
  EXPECT_TRUE(matchesPattern("exact", "exact"));
  EXPECT_FALSE(matchesPattern("exactly", "exact"));
  EXPECT_FALSE(matchesPattern("te", "tel:*"));
}

}  // namespace
}  // namespace orvix
