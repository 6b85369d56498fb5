/*
 * Checks a JSON request body, copies only q, gl, hl and num into a fresh body, and posts it to
 * Serper through CurlLoop with the key in a header. Every outcome reaches done as an ActionReply:
 * 400 with a German message for a bad request, 502 for each upstream failure, and on success ok
 * true with Serper's parsed JSON under data. upstream carries Serper's HTTP status once one was
 * received, otherwise zero.
 */
#include "serp.hpp"

namespace orvix::service {
namespace {

ActionReply failure(unsigned status, const std::string& message, long upstream = 0) {
  ActionReply r;
  r.status = status;
  r.body["ok"] = false;
  r.body["error"] = message;
  r.upstream = upstream;
  return r;
}

bool nonEmptyText(const nlohmann::json& j, const char* name) {
  return j.contains(name) && j[name].is_string() && !j[name].get_ref<const std::string&>().empty();
}

// A key that could smuggle a second header line (or is absurdly long) is not a key.
bool plausibleKey(const std::string& key) {
  // Rejects space, control and non-ASCII bytes, so a CR or LF cannot end the header line early.
  if (key.size() > 512) return false;
  for (unsigned char c : key)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

void searchSerp(CurlLoop& curl, const std::string& serperUrl, const std::string& requestBody, ReplyDone done) {
  auto in = nlohmann::json::parse(requestBody, nullptr, false);
  // Parsing without exceptions yields a discarded value for malformed JSON.
  if (in.is_discarded() || !in.is_object()) return done(failure(400, "Ungültige Anfrage: JSON-Objekt erwartet."));
  if (!nonEmptyText(in, "key")) return done(failure(400, "Der Serper API-Key fehlt."));
  if (!nonEmptyText(in, "q")) return done(failure(400, "Der Suchbegriff fehlt."));
  const auto& key = in["key"].get_ref<const std::string&>();
  if (!plausibleKey(key)) return done(failure(400, "Der Serper API-Key ist ungültig."));

  nlohmann::ordered_json out;
  out["q"] = in["q"];
  // Optional fields are copied unchecked, whatever their JSON type.
  for (const char* name : {"gl", "hl", "num"})
    if (in.contains(name)) out[name] = in[name];

  HttpRequest req;
  req.url = serperUrl;
  req.method = "POST";
  req.body = out.dump();
  req.headers = {"X-API-KEY: " + key, "Content-Type: application/json", "Accept: application/json"};
  req.userAgent = "OrvixRanking/1.0";
  curl.start(std::move(req), [done = std::move(done)](HttpResponse res) {
    // A transport failure has no HTTP status, so upstream stays zero.
    if (res.code != CURLE_OK) return done(failure(502, "Serper ist nicht erreichbar."));
    if (res.status == 401 || res.status == 403)
      return done(failure(502, "Serper hat den API-Key abgelehnt.", res.status));
    if (res.status == 429)
      return done(failure(502, "Serper: Guthaben aufgebraucht oder zu viele Anfragen (Status 429).", res.status));
    if (res.status < 200 || res.status > 299)
      return done(failure(502, "Serper meldet einen Fehler (Status " + std::to_string(res.status) + ").", res.status));
    auto data = nlohmann::ordered_json::parse(res.body, nullptr, false);
    // A cut-off body is refused even when what arrived happens to parse.
    if (data.is_discarded() || res.truncated)
      return done(failure(502, "Serper hat keine gültige Antwort geliefert.", res.status));
    ActionReply r;
    r.body["ok"] = true;
    r.body["data"] = std::move(data);
    r.upstream = res.status;
    done(std::move(r));
  });
}

}  // namespace orvix::service
