#pragma once
// The asset table built into the executable and the lookup that serves it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvix {

struct Asset {
  const char* key;            // path under dist/ with a leading "/", e.g. "/index.html"
  const unsigned char* data;  // Brotli-compressed bytes
  std::size_t size;
};

using AssetTable = std::span<const Asset>;

// Generated at build time from dist/ (see tools/pack_assets.cpp).
AssetTable embeddedAssets();
// The window icon (key "/icon.png"), empty when the build had none.
AssetTable embeddedIcons();

struct ServedAsset {
  std::string key;
  std::string contentType;
  std::string body;  // decompressed
};


// The entry stored under exactly this key ("/index.html"), without fallbacks; null if none.
const Asset* assetByKey(AssetTable table, std::string_view key);

// The table entry a request path resolves to, with the fallbacks
// ".html", "/index.html" and finally the start page; null when none exists.
const Asset* findAsset(AssetTable table, std::string_view requestPath);

std::string_view contentTypeFor(std::string_view key);

// Decompressed bytes; nullopt when the stored data is damaged.
std::optional<std::string> unpack(const Asset& asset);

std::optional<ServedAsset> serveAsset(AssetTable table, std::string_view requestPath);

}  // namespace orvix
