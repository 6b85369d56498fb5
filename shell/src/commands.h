#pragma once
// The command table: what the page may call through the bridge, and from where.
#include "context.h"
#include "cw_fetch.h"
#include "save_file.h"
#include "secrets.h"
#include "worker_pool.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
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
  // The desktop's store for secrets; without one, keys stay in memory for this run.
  std::shared_ptr<SecretStore> secrets;
  // Asks the user where the file goes and writes it; done is called once, on the main loop.
  // Called on the main loop. Without one (tests, a host without dialogs) save_file is refused.
  std::function<void(SaveRequest, std::function<void(SaveOutcome)> done)> saveFile;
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
  void secretGet(const nlohmann::json& args, Answer answer);
  void secretSet(const nlohmann::json& args, Answer answer);
  void secretDelete(const nlohmann::json& args, Answer answer);
  void saveFile(const nlohmann::json& args, Answer answer);
  using SecretOp = void (SecretKeeper::*)(const SecretRequest&, std::function<void(std::string)>);
  void secretCall(const nlohmann::json& args, bool withValue, SecretOp op, Answer answer);
  void reject(const Answer& answer, std::string text);

  const AppContext& ctx_;
  WorkerPool& pool_;
  std::chrono::milliseconds timeLimit_ = kTimeLimit;
  CommandHost host_;
  SecretKeeper secrets_;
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
