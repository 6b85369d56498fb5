/*
 * Dispatches commands sent by the page over the bridge to handlers that check their arguments and
 * then answer once. handleBridgeMessage unwraps the JSON message. CommandTable::invoke checks the
 * caller's origin and finds the handler by name, and bridgeReply wraps the answer for the page.
 * cw_fetch runs on the worker pool; the handlers and reject hand their answers to postToMain.
 */
#include "commands.h"

#include "allow.h"
#include "cw_fetch.h"

#include <map>
#include <memory>

namespace orvix {

// The commands the page may call, by name; a new command is one more row.
const std::map<std::string, CommandTable::Handler, std::less<>>& CommandTable::handlers() {
  // std::less<> lets invoke look names up by string_view without building a std::string.
  static const std::map<std::string, Handler, std::less<>> table = {
      {"cw_fetch", &CommandTable::fetch},
      {"open_url", &CommandTable::openUrl},
      {"secret_get", &CommandTable::secretGet},
      {"secret_set", &CommandTable::secretSet},
      {"secret_delete", &CommandTable::secretDelete},
      {"save_file", &CommandTable::saveFile},
  };
  return table;
}

void CommandTable::reject(const Answer& answer, std::string text) {
  // Posting even a rejection keeps the answer from running inside invoke, as on the other paths.
  host_.postToMain([answer, text = std::move(text)] { answer(false, text); });
}

// secrets_ is declared after host_, so host_.secrets is already set when it is read here.
CommandTable::CommandTable(const AppContext& ctx, WorkerPool& pool, CommandHost host)
    : ctx_(ctx), pool_(pool), host_(std::move(host)), secrets_(host_.secrets) {}

void CommandTable::invoke(const Caller& caller, std::string_view name, std::string_view argsJson, Answer answer) {
  // Only the application's own page may reach the host; a foreign page or frame never does.
  if (!caller.topFrame || caller.origin != ctx_.appOrigin) return reject(answer, "nicht erlaubt");
  // The JSON is parsed without exceptions: bad JSON becomes a discarded value and a rejection
  // naming the command.
  nlohmann::json args = nlohmann::json::parse(argsJson, nullptr, false);
  if (args.is_discarded()) return reject(answer, "ungültige Argumente für den Befehl „" + std::string(name) + "“");
  auto handler = handlers().find(name);
  if (handler == handlers().end()) return reject(answer, "unbekannter Befehl „" + std::string(name) + "“");
  (this->*handler->second)(args, std::move(answer));
}

void CommandTable::fetch(const nlohmann::json& args, Answer answer) {
  auto request = parseProxyRequest(args);
  if (!request) return reject(answer, request.error);
  // calledAt is taken before queuing, so time spent waiting for a worker counts against the time
  // limit. The job captures this, so the table must outlive queued jobs.
  pool_.submit([this, request = std::move(*request.value), answer, calledAt = std::chrono::steady_clock::now()] {
    auto result = cwFetch(request, ctx_.serviceBase, kBodyLimit, timeLimit_, calledAt, ctx_.serviceSecret);
    std::string payload = result ? proxyResponseText(std::move(*result.value)) : result.error;
    host_.postToMain([answer, ok = bool(result), payload = std::move(payload)]() mutable {
      answer(ok, std::move(payload));
    });
  });
}

void CommandTable::openUrl(const nlohmann::json& args, Answer answer) {
  auto url = args.is_object() ? args.find("url") : args.end();
  if (!args.is_object() || url == args.end() || !url->is_string())
    return reject(answer, "ungültiges Argument „url“ für den Befehl „open_url“: Text erwartet");
  std::string address = url->get<std::string>();
  // The address is checked on the calling thread; only a matching one is posted to the desktop.
  if (!openUrlAllowed(address, ctx_.permissions.openUrlPatterns)) return reject(answer, "Adresse nicht erlaubt");
  host_.postToMain([this, address, answer] {
    // An empty error means success, which is answered with the JSON text null.
    std::string error = host_.openUri(address);
    if (error.empty())
      answer(true, "null");
    else
      answer(false, error);
  });
}

void CommandTable::secretGet(const nlohmann::json& args, Answer answer) {
  secretCall(args, false, &SecretKeeper::get, std::move(answer));
}
void CommandTable::secretSet(const nlohmann::json& args, Answer answer) {
  secretCall(args, true, &SecretKeeper::set, std::move(answer));
}
void CommandTable::secretDelete(const nlohmann::json& args, Answer answer) {
  secretCall(args, false, &SecretKeeper::erase, std::move(answer));
}

void CommandTable::saveFile(const nlohmann::json& args, Answer answer) {
  auto request = parseSaveRequest(args);
  if (!request) return reject(answer, request.error);
  if (!host_.saveFile) return reject(answer, "Speichern ist hier nicht möglich.");
  // The lambda is mutable so that the request can be moved into saveFile rather than copied.
  host_.postToMain([this, request = std::move(*request.value), answer]() mutable {
    host_.saveFile(std::move(request), [answer](SaveOutcome outcome) {
      // Only a failed outcome becomes a rejection; any other kind is answered as success through
      // saveAnswer.
      if (outcome.kind == SaveOutcome::Kind::failed)
        answer(false, "Die Datei konnte nicht gespeichert werden: " + outcome.text);
      else
        answer(true, saveAnswer(outcome));
    });
  });
}

void CommandTable::secretCall(const nlohmann::json& args, bool withValue, SecretOp op, Answer answer) {
  auto request = parseSecretRequest(args, withValue);
  if (!request) return reject(answer, request.error);
  // The store answers on the main loop already; posting keeps the answer out of invoke.
  (secrets_.*op)(*request.value, [this, answer](std::string result) {
    host_.postToMain([answer, result = std::move(result)] { answer(true, result); });
  });
}

std::string bridgeReply(long long id, bool ok, const std::string& payload) {
  std::string head = "{\"id\":" + std::to_string(id);
  // A success payload is spliced in as raw JSON. An error text is encoded as a JSON string with
  // invalid UTF-8 replaced: id 7 with "nicht erlaubt" gives {"id":7,"ok":false,"error":"nicht
  // erlaubt"}.
  if (ok) return head + ",\"ok\":true,\"value\":" + payload + "}";
  return head + ",\"ok\":false,\"error\":" +
         nlohmann::json(payload).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

}  // namespace orvix

namespace orvix {

void handleBridgeMessage(CommandTable& table, const Caller& caller, std::string_view message,
                         std::function<void(std::string)> reply) {
  nlohmann::json m = nlohmann::json::parse(message, nullptr, false);
  // A message that is not an object with an integer id and a string cmd is answered at once with
  // id 0, without reaching the command table.
  if (m.is_discarded() || !m.is_object() || !m.contains("id") || !m["id"].is_number_integer() ||
      !m.contains("cmd") || !m["cmd"].is_string())
    return reply(bridgeReply(0, false, "ungültige Nachricht an den Host"));
  long long id = m["id"].get<long long>();
  // Missing args become an empty object; present ones are serialized back to text because invoke
  // parses its own argument text.
  std::string args = m.contains("args") ? m["args"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : "{}";
  table.invoke(caller, m["cmd"].get<std::string>(), args,
               [id, reply = std::move(reply)](bool ok, std::string payload) { reply(bridgeReply(id, ok, payload)); });
}

}  // namespace orvix
