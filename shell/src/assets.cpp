/*
 * Resolves a request path to an entry of the embedded asset table, Brotli-decompresses its bytes
 * and picks a content type from the file extension of its key. serveAsset chains the three steps
 * in that order: findAsset, then unpack, then contentTypeFor on the entry's key. A path with no
 * entry of its own falls back to the start page, so a lookup yields null only when the table lacks
 * /index.html.
 */
#include "assets.h"

#include "text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace orvix {

const Asset* assetByKey(AssetTable table, std::string_view key) {
  for (const Asset& a : table)
    if (key == a.key) return &a;
  return nullptr;
}

const Asset* findAsset(AssetTable table, std::string_view requestPath) {
  // The trailing slash is dropped so that "/docs/" tries "/docs", "/docs.html" and
  // "/docs/index.html".
  if (requestPath.ends_with('/')) requestPath.remove_suffix(1);
  std::string key = text::percentDecode(requestPath);
  if (key.empty())
    key = "index.html";
  else if (key.front() == '/')
    key.erase(0, 1);
  // Candidates are tried in this order, each with its leading "/" put back; the last one means
  // every unknown path is served the start page.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("index.html")})
    if (const Asset* a = assetByKey(table, "/" + candidate)) return a;
  return nullptr;
}

std::string_view contentTypeFor(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Only the last path segment is searched for a dot, so "/v1.2/app" has no extension;
  // "/img/Logo.PNG" is lower-cased to ".png" and gives image/png.
  std::string_view name = key.substr(key.rfind('/') == std::string_view::npos ? 0 : key.rfind('/'));
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = text::lower(name.substr(dot));
    for (const auto& [suffix, type] : kTypes)
      if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> unpack(const Asset& asset) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  size_t availIn = asset.size;
  const uint8_t* next = asset.data;
  BrotliDecoderResult r;
  // No output buffer is passed, so the decoder keeps its output internally; the inner loop drains
  // it with BrotliDecoderTakeOutput, and the outer loop repeats while the decoder reports it needs
  // more output room.
  do {
    size_t availOut = 0;
    r = BrotliDecoderDecompressStream(st, &availIn, &next, &availOut, nullptr, nullptr);
    size_t chunk = 0;
    while (const uint8_t* p = BrotliDecoderTakeOutput(st, &chunk)) {
      if (chunk == 0) break;
      out.append(reinterpret_cast<const char*>(p), chunk);
    }
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::optional<ServedAsset> serveAsset(AssetTable table, std::string_view requestPath) {
  const Asset* a = findAsset(table, requestPath);
  if (!a) return std::nullopt;
  auto body = unpack(*a);
  if (!body) return std::nullopt;
  return ServedAsset{a->key, std::string(contentTypeFor(a->key)), std::move(*body)};
}

}  // namespace orvix
