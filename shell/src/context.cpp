/*
 * Fills the service address into the add-on script and assembles the application context once its
 * inputs pass their checks.
 */
#include "context.h"

namespace orvix {

std::string addonWithService(std::string_view addonTemplate, std::string_view serviceBase) {
  static constexpr std::string_view kPlaceholder = "@ORVIX_SERVICE_CW@";
  std::string_view cw = serviceBase.ends_with('/') ? serviceBase.substr(0, serviceBase.size() - 1) : serviceBase;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = addonTemplate.find(kPlaceholder, from)) != std::string_view::npos;
       from = at + kPlaceholder.size()) {
    out.append(addonTemplate.substr(from, at - from));
    out.append(cw);
  }
  out.append(addonTemplate.substr(from));
  return out;
}

bool buildContext(const ContextInputs& in, AppContext& out, std::string& error) {
  // The context is built in a local and moved into out only on success, so a failed call leaves
  // out unchanged.
  AppContext ctx;
  ctx.serviceBase = in.serviceBase;
  ctx.serviceSecret = in.serviceSecret;
  ctx.automation = in.automation;
  const std::string& base = ctx.serviceBase;
  if (!(base.starts_with("http://") || base.starts_with("https://")) || !base.ends_with('/') ||
      base.find_first_of(" \t\r\n\"'\\") != std::string::npos) {
    error = "service base address must be an http(s) address ending in \"/\": " + base;
    return false;
  }
  ctx.assets = in.assets;
  // The start page is required because the last fallback of findAsset is /index.html.
  if (!assetByKey(ctx.assets, "/index.html")) {
    error = "the embedded assets hold no start page /index.html";
    return false;
  }
  ctx.addonScript = addonWithService(in.addonTemplate, base);
  out = std::move(ctx);
  return true;
}

}  // namespace orvix
