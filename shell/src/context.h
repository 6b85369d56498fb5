#pragma once
// The application context: built once at start, read-only afterwards.
#include "assets.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

struct Permissions {
  std::string window = "main";
  // The open-URL operation opens only addresses matching one of these.
  std::array<std::string_view, 4> openUrlPatterns{"mailto:*", "tel:*", "http://*", "https://*"};
};

struct AppContext {
  std::string productName = "Orvix Ranking";
  std::string version = "1.0.0";
  std::string bundleId = "de.kalmundo.orvixranking";
  std::string publisher = "KALMUNDO";
  std::string appHost = "orvix.localhost";
  std::string appOrigin = "http://orvix.localhost";
  std::string startPath = "index.html";
  std::string serviceBase;    // ends in "/"
  std::string serviceSecret;  // of the service inside the app; empty for an external one
  std::string addonScript;  // with the service address filled in
  AssetTable assets;
  Permissions permissions;
  bool automation = false;  // test builds only: driven by WebKitWebDriver
};

struct ContextInputs {
  std::string serviceBase;  // the service inside the app or the one named on the command line
  std::string serviceSecret;
  bool automation = false;
  std::string addonTemplate;
  AssetTable assets;
};

// CW of the add-on script: the service base without its final "/".
std::string addonWithService(std::string_view addonTemplate, std::string_view serviceBase);

// Fails (with a one-line reason) when the base address or the asset table is unusable.
bool buildContext(const ContextInputs& in, AppContext& out, std::string& error);

}  // namespace orvix
