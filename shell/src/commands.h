#pragma once
// The command table: what the page may call through the bridge, and from where.
#include "context.h"
#include "cw_fetch.h"
#include "worker_pool.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace orvix {

struct Caller {
  std::string origin;  // of the document that sent the call
  bool topFrame = false;
};

// ok: payload is the result as JSON text; otherwise payload is the rejection text.
using Answer = std::function<void(bool ok, std::string payload)>;

struct CommandHost {
  // Runs a job on the main loop (thread-safe).
  std::function<void(std::function<void()>)> postToMain;
  // Opens an address with the desktop's default handler; empty text on success.
  std::function<std::string(const std::string&)> openUri;
};

class CommandTable {
 public:
  CommandTable(const AppContext& ctx, WorkerPool& pool, CommandHost host);
  // Shorter in tests, which cannot wait a minute.
  void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

  // Answers exactly once, always on the main loop.
  void invoke(const Caller& caller, std::string_view name, std::string_view argsJson, Answer answer);

 private:
  // One command: checks its arguments, then answers exactly once on the main loop.
  using Handler = void (CommandTable::*)(const nlohmann::json& args, Answer answer);
  static const std::map<std::string, Handler, std::less<>>& handlers();

  void fetch(const nlohmann::json& args, Answer answer);
  void openUrl(const nlohmann::json& args, Answer answer);
  void reject(const Answer& answer, std::string text);

  const AppContext& ctx_;
  WorkerPool& pool_;
  std::chrono::milliseconds timeLimit_ = kTimeLimit;
  CommandHost host_;
};

// The reply text the bridge script hands to the page: {"id":…,"ok":true,"value":…}
// or {"id":…,"ok":false,"error":"…"}.
std::string bridgeReply(long long id, bool ok, const std::string& payload);

}  // namespace orvix

namespace orvix {
// Unwraps a bridge message {"id":…,"cmd":…,"args":…}, runs the command and replies
// with the text of bridgeReply.
void handleBridgeMessage(CommandTable& table, const Caller& caller, std::string_view message,
                         std::function<void(std::string)> reply);
}  // namespace orvix
