/*
 * Builds a small asset table by Brotli-compressing test strings, then checks how serveAsset maps
 * request paths to entries. It covers exact keys, the "/index.html" and ".html" fallbacks,
 * percent-decoding, and the start page for anything unknown. assetByKey is checked as the strict
 * lookup with no fallbacks, and contentTypeFor as the extension-to-MIME mapping. The last test
 * reads the table built into the program.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace orvix {
namespace {

// A table like the generated one: a start page, the application page and an icon.
class AssetsTest : public ::testing::Test {
 protected:
  void add(const char* key, std::string content) {
    // The buffer starts at the encoder's worst-case size plus slack. BrotliEncoderCompress
    // overwrites size with the number of bytes it actually wrote, and the string is then shrunk to
    // that.
    size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
    // A deque keeps its existing elements in place on emplace_back, so the data pointers already
    // stored in table_ stay valid as more assets are added.
    std::string& packed = storage_.emplace_back(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const uint8_t*>(content.data()), &size,
                          reinterpret_cast<uint8_t*>(packed.data()));
    packed.resize(size);
    table_.push_back({key, reinterpret_cast<const unsigned char*>(packed.data()), packed.size()});
  }
  void SetUp() override {
    // "/index.html" goes first because NotFoundWithoutStartPage removes the start page by erasing
    // begin().
    add("/index.html", "start");
    add("/orvix-ranking/index.html", "app");
    add("/orvix-ranking/manifest.webmanifest", "{}");
    add("/assets/logo mark.png", "logo");
    add("/about.html", "about");
  }
  std::string served(std::string_view path) {
    auto s = serveAsset(table_, path);
    // Joins key and body with a space, so one string shows both which entry answered and that its
    // content decompressed. An empty optional prints "not found".
    return s ? s->key + " " + s->body : "not found";
  }
  std::deque<std::string> storage_;
  std::vector<Asset> table_;
};

TEST_F(AssetsTest, LookupOrderAndFallbacks) {
  struct Case {
    std::string_view path, expected;
  } cases[] = {
      {"", "/index.html start"},
      {"/", "/index.html start"},
      {"/index.html", "/index.html start"},
      {"/orvix-ranking/index.html", "/orvix-ranking/index.html app"},
      {"/orvix-ranking/", "/orvix-ranking/index.html app"},          // trailing slash
      {"/orvix-ranking", "/orvix-ranking/index.html app"},           // no slash: "/index.html" fallback
      {"/about", "/about.html about"},                               // ".html" fallback
      {"/assets/logo%20mark.png", "/assets/logo mark.png logo"},     // percent-decoding
      {"/orvix%2Dranking/index.html", "/orvix-ranking/index.html app"},
      {"/api/ranking", "/index.html start"},                         // unknown paths end on the start page
      {"/assets/logo%zzmark.png", "/index.html start"},              // a broken escape stays literal
      {"//index.html", "/index.html start"},                         // only one leading "/" is removed
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.path), c.expected) << "path " << c.path;
}

TEST_F(AssetsTest, ExactKeyLookupHasNoFallbacks) {
  const Asset* about = assetByKey(table_, "/about.html");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(std::string_view(about->key), "/about.html");
  // serveAsset would turn "/about" into "/about.html", but the exact lookup returns null.
  EXPECT_EQ(assetByKey(table_, "/about"), nullptr);
  EXPECT_EQ(assetByKey(table_, "/icon.png"), nullptr);  // where findAsset falls back to the start page
}

TEST_F(AssetsTest, NotFoundWithoutStartPage) {
  table_.erase(table_.begin());
  EXPECT_EQ(served("/missing"), "not found");
  EXPECT_EQ(served("/"), "not found");
  // A fallback that ends on an existing entry still works without the start page; only the final
  // start-page step fails.
  EXPECT_EQ(served("/orvix-ranking"), "/orvix-ranking/index.html app");
}

TEST_F(AssetsTest, DamagedDataIsNotServed) {
  static const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37};
  table_.push_back({"/broken.html", garbage, sizeof garbage});
  // Data that fails to decompress answers "not found", not the start page.
  EXPECT_EQ(served("/broken.html"), "not found");
}

TEST(ContentType, ByExtension) {
  struct Case {
    std::string_view key, type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/x/Y.HTML", "text/html; charset=utf-8"},
      {"/a.png", "image/png"},
      {"/a.json", "application/json"},
      {"/z.js", "text/javascript; charset=utf-8"},
      {"/orvix-ranking/manifest.webmanifest", "application/manifest+json"},
      {"/f.woff2", "font/woff2"},
      {"/a.dir/noext", "application/octet-stream"},
      {"/README", "application/octet-stream"},
  };
  // The extension is read case-insensitively (".HTML"), and a dot in a directory name
  // ("/a.dir/noext") does not count as an extension.
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.key), c.type) << c.key;
}

TEST(EmbeddedAssets, StartPageIsBuiltIn) {
  // The generated table holds whatever dist/ held at build time; the start page at least.
  auto start = serveAsset(embeddedAssets(), "/");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->key, "/index.html");
  // Only the start page's key and its reference to the application page are checked; the rest of
  // the table depends on the build.
  EXPECT_NE(start->body.find("orvix-ranking/index.html"), std::string::npos);
}

}  // namespace
}  // namespace orvix
