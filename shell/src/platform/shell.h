#pragma once
// The one seam between the host and the desktop platform. main.cpp and the
// command code talk only to this interface; the WebKitGTK backend lives in gtk/.
#include "../assets.h"
#include "../commands.h"
#include "../save_file.h"
#include "../context.h"
#include "../secrets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvix::platform {

struct ShellHooks {
  // An asset request for a path under the application's origin.
  std::function<std::optional<ServedAsset>(std::string_view path)> serve;
  // A bridge message from a page; reply is called once, on the main loop, with the text for the page.
  std::function<void(const Caller&, std::string_view message, std::function<void(std::string)> reply)> bridge;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Creates the window "main" with its web view; an error text on failure.
  virtual std::string createMainWindow() = 0;
  // Runs the event loop until the window is closed.
  virtual int run() = 0;
  // Opens an address with the desktop's default handler; an error text on failure.
  virtual std::string openUri(const std::string& uri) = 0;
  // Asks with the desktop's save dialog where the file goes and writes it there; done is called
  // once, on the main loop (cancelled when the user closes the dialog).
  virtual void saveFile(SaveRequest request, std::function<void(SaveOutcome)> done) = 0;
};

// Thread-safe: runs the job on the main loop; jobs still queued when the loop
// has ended are dropped with the process.
void postToMain(std::function<void()> job);

// The desktop's store for secrets (the Secret Service on Linux), keyed by the bundle
// identifier and the key's name. Never null; a desktop without one answers every call with ok false.
std::shared_ptr<SecretStore> createSecretStore(const AppContext& ctx);

// Starts the platform (display, web engine, asset server). On failure error says why;
// the platform has then already told the user where it can (a message dialog).
std::unique_ptr<Shell> createShell(const AppContext& ctx, ShellHooks hooks, std::string& error);

}  // namespace orvix::platform
