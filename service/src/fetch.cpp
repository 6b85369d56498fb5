#include "fetch.hpp"

#include <boost/asio/post.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "charset.hpp"
#include "target.hpp"

namespace orvix::service {
namespace {

using Clock = std::chrono::steady_clock;

const char* curlErrorText(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return "Die Seite hat nicht rechtzeitig geantwortet.";
    case CURLE_COULDNT_CONNECT: return "Keine Verbindung zur Seite möglich.";
    case CURLE_COULDNT_RESOLVE_HOST: return "Die Adresse konnte nicht aufgelöst werden.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return "Die sichere Verbindung (HTTPS) zur Seite ist fehlgeschlagen.";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "Die Verbindung zur Seite wurde unterbrochen.";
    case CURLE_BAD_CONTENT_ENCODING: return "Die Seite hat fehlerhaft komprimierte Daten geliefert.";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Die Seite hat keine gültige HTTP-Antwort geliefert.";
    default: return "Die Seite konnte nicht abgerufen werden.";
  }
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct FetchJob : std::enable_shared_from_this<FetchJob> {
  boost::asio::io_context& loop;
  CurlLoop& curl;
  const ResolveFn& resolve;
  const FetchSettings& settings;
  AddressPolicy policy;  // of the next hop
  FetchDone done;
  std::string firstHost;
  std::string currentUrl;
  int redirects = 0;
  bool started = false;
  Clock::time_point t0, hopStart, deadline;

  FetchJob(boost::asio::io_context& l, CurlLoop& c, const ResolveFn& r, const FetchSettings& s, bool chosen,
           FetchDone d)
      : loop(l), curl(c), resolve(r), settings(s), policy(s.policy), done(std::move(d)) {
    deadline = Clock::now() + std::chrono::milliseconds(settings.fetchTimeoutMs);
    if (chosen && settings.privateWhenChosen) policy.allowPrivate = true;
  }

  void fail(const std::string& message) {
    FetchOutcome o;
    o.reply["ok"] = false;
    o.reply["error"] = message;
    if (!currentUrl.empty()) o.reply["url"] = currentUrl;
    o.reply["redirects"] = redirects;
    o.host = firstHost;
    done(std::move(o));
  }

  void hop(const std::string& raw) {
    TargetError err;
    auto target = parseTarget(raw, err);
    if (!target) {
      fail(err == TargetError::scheme ? "Nur http- und https-Adressen werden abgerufen."
                                      : "Die Adresse ist ungültig.");
      return;
    }
    currentUrl = target->url;
    if (firstHost.empty()) firstHost = target->host;
    auto self = shared_from_this();
    auto withAddresses = [self, t = *target](Addresses found) { self->connect(t, std::move(found)); };
    if (target->hostIsIp) {
      withAddresses({boost::asio::ip::make_address(target->host)});
    } else {
      resolve(target->host, withAddresses);
    }
  }

  void connect(const Target& t, Addresses found) {
    if (found.empty()) return fail("Die Adresse konnte nicht aufgelöst werden.");
    // Every address the name has must be public, not only the one we would use.
    for (const auto& a : found)
      if (!policy.permits(a)) return fail(kNotPublic);
    // Once a public site answers, where it sends us next is its choice, not the user's.
    if (!settings.policy.allowPrivate &&
        std::all_of(found.begin(), found.end(), [&](const auto& a) { return settings.policy.permits(a); }))
      policy.allowPrivate = false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return fail("Die Seite hat nicht rechtzeitig geantwortet.");

    HttpRequest req;
    req.url = t.url;
    if (!t.hostIsIp) req.connectTo = hostPort(t.host, t.port) + ":" + hostPort(found.front().to_string(), t.port);
    req.mayConnect = [policy = policy](const sockaddr* sa, socklen_t len) { return policy.permits(sa, len); };
    req.connectTimeoutMs = std::min<long>(settings.connectTimeoutMs, left);
    req.timeoutMs = left;
    req.bodyCap = settings.maxBody;
    req.userAgent = kUserAgent;
    req.headers = {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                   "Accept-Language: de-DE,de;q=0.9,en;q=0.6"};
    hopStart = Clock::now();
    if (!started) {
      started = true;
      t0 = hopStart;
    }
    auto self = shared_from_this();
    curl.start(std::move(req), [self](HttpResponse res) { self->answered(std::move(res)); });
  }

  void answered(HttpResponse res) {
    if (res.refusedConnect) return fail(kNotPublic);
    if (res.code != CURLE_OK) return fail(curlErrorText(res.code));
    if (isRedirect(res.status) && !res.redirectUrl.empty()) {
      if (redirects >= kMaxRedirects) return fail("Zu viele Weiterleitungen (mehr als 10).");
      ++redirects;
      return hop(res.redirectUrl);
    }
    FetchOutcome o;
    o.host = firstHost;
    o.status = res.status;
    std::string contentType;
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (auto& [name, value] : res.headers) {
      if (headers.contains(name)) continue;  // the first value of each name
      if (name == "content-type") contentType = value;
      headers[name] = std::move(value);
    }
    using ms = std::chrono::duration<double, std::milli>;
    double elapsed = ms(hopStart - t0).count() + res.firstByteMs;
    auto& r = o.reply;
    r["ok"] = true;
    r["status"] = res.status;
    r["url"] = res.effectiveUrl.empty() ? currentUrl : res.effectiveUrl;
    r["ms"] = static_cast<long>(std::lround(elapsed));
    r["size"] = res.body.size();
    r["headers"] = std::move(headers);
    r["body"] = "";
    o.body = decodeBody(res.body, contentType);
    r["redirects"] = redirects;
    r["truncated"] = res.truncated;
    done(std::move(o));
  }
};

void appendJsonString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(s.substr(run));
  out += '"';
}

}  // namespace

std::string replyText(const FetchOutcome& o) {
  std::string head = o.reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (!o.reply.value("ok", false)) return head;
  // The placeholder is the last "body" key: only numbers and booleans follow it.
  const std::string placeholder = "\"body\":\"\"";
  size_t at = head.rfind(placeholder);
  if (at == std::string::npos) return head;
  std::string out;
  out.reserve(head.size() + o.body.size() + o.body.size() / 16 + 16);
  out.append(head, 0, at + 7);  // up to and including "body":
  appendJsonString(out, o.body);
  out.append(head, at + placeholder.size(), std::string::npos);
  return out;
}

void fetchPage(boost::asio::io_context& loop, CurlLoop& curl, const ResolveFn& resolve,
               const FetchSettings& settings, const std::string& url, bool chosen, FetchDone done) {
  auto job = std::make_shared<FetchJob>(loop, curl, resolve, settings, chosen, std::move(done));
  job->hop(url);
}

}  // namespace orvix::service
