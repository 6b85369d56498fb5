#include "fetch.hpp"

#include <boost/asio/post.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string_view>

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

// No TLS connection could be made at all: nothing listens, or what answers plainly speaks no TLS
// (its first bytes are no TLS record). A reset or an alert during the handshake, or a certificate
// that fails verification, means something there speaks TLS: those stay errors, never a reason
// to fall back to plain http.
bool noTlsAtAll(CURLcode code, std::string_view detail) {
  if (code == CURLE_COULDNT_CONNECT) return true;
  if (code != CURLE_SSL_CONNECT_ERROR) return false;
  static constexpr std::string_view kNotTls[] = {
      "wrong version number",   // OpenSSL: the answer is no TLS record (a plain HTTP server)
      "packet length too long",  // OpenSSL: the same, read as a record of absurd length
      "http request",            // OpenSSL: our peer sent plain HTTP
      "SEC_E_INVALID_TOKEN",     // Schannel: what came back is no TLS message
  };
  return std::any_of(std::begin(kNotTls), std::end(kNotTls),
                     [&](std::string_view marker) { return detail.find(marker) != std::string_view::npos; });
}

// Every checked address of the name, for libcurl's own resolve list: when one refuses, libcurl
// moves on to the next (each connect still passes the address guard). "+": the entry ages out
// of the transfer loop's name cache like any looked-up name.
std::string resolveEntry(const std::string& host, int port, const Addresses& found) {
  std::string entry = "+" + hostPort(host, port) + ":";
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string a = found[i].to_string();
    entry += (i ? "," : "") + (found[i].is_v6() ? "[" + a + "]" : a);
  }
  return entry;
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
  bool chosen = false;
  FetchMode mode;
  bool reachedPrivate = false;  // the answering hop's address is in the user's own network
  Target current;
  int redirects = 0;
  bool started = false;
  bool cancelled = false;
  CurlLoop::Id transfer = 0;
  std::shared_ptr<ByteBudget::Lease> lease;
  unsigned lookups = 0;  // numbers the lookup in progress; a stale answer is dropped
  boost::asio::steady_timer lookupTimer;
  Clock::time_point t0, hopStart, deadline;

  FetchJob(boost::asio::io_context& l, CurlLoop& c, const ResolveFn& r, const FetchSettings& s, bool chosen,
           FetchDone d, FetchMode m)
      : loop(l), curl(c), resolve(r), settings(s), policy(s.policy), done(std::move(d)), chosen(chosen), mode(m), lookupTimer(l) {
    deadline = Clock::now() + std::chrono::milliseconds(settings.fetchTimeoutMs);
    if (chosen && settings.privateWhenChosen) policy.allowPrivate = true;
    if (settings.budget) lease = settings.budget->lease();
  }

  void cancel() {
    cancelled = true;
    lookupTimer.cancel();
    if (transfer) curl.cancel(transfer);
    transfer = 0;
    done = nullptr;
  }

  // `reason`, when given, tells the page what kind of failure it was, beside the German text.
  void fail(const std::string& message, const char* reason = nullptr) {
    if (cancelled) return;
    FetchOutcome o;
    o.reply["ok"] = false;
    o.reply["error"] = message;
    // Not an answer of the site: the page must not read it as broken.
    if (message == kNotPublic) o.reply["refused"] = true;
    if (reason) o.reply["reason"] = reason;
    if (!currentUrl.empty()) o.reply["url"] = currentUrl;
    o.reply["redirects"] = redirects;
    o.host = firstHost;
    done(std::move(o));
  }

  void hop(std::optional<Target> target, TargetError err) {
    if (!target) {
      fail(err == TargetError::scheme        ? "Nur http- und https-Adressen werden abgerufen."
           : err == TargetError::credentials ? "Adressen mit Benutzername oder Passwort werden nicht abgerufen."
                                             : "Die Adresse ist ungültig.");
      return;
    }
    current = *target;
    currentUrl = target->url;
    if (firstHost.empty()) firstHost = target->host;
    if (target->hostIsIp) return connect(*target, {boost::asio::ip::make_address(target->host)});
    // The lookup counts against the fetch's own time-out; whichever ends first wins.
    auto self = shared_from_this();
    const unsigned hopNo = ++lookups;
    lookupTimer.expires_at(deadline);
    lookupTimer.async_wait([self, hopNo](boost::system::error_code ec) {
      if (ec || self->lookups != hopNo || self->cancelled) return;
      ++self->lookups;  // the answer, should it still come, is for nobody
      self->fail("Die Seite hat nicht rechtzeitig geantwortet.");
    });
    resolve(target->host, [self, hopNo, t = *target](Lookup found) {
      if (self->lookups != hopNo || self->cancelled) return;
      ++self->lookups;
      self->lookupTimer.cancel();
      self->connect(t, std::move(found));
    });
  }

  void connect(const Target& t, Lookup lookup) {
    if (lookup.nameUnknown) return fail("Diese Adresse gibt es nicht – bitte die Schreibweise prüfen.");
    const Addresses& found = lookup.found;
    if (found.empty()) return fail("Die Adresse konnte nicht aufgelöst werden.");
    const bool allPublic =
        std::all_of(found.begin(), found.end(), [&](const auto& a) { return settings.policy.permits(a); });
    if (settings.publicNames && !t.hostIsIp) {
      if (allPublic) settings.publicNames->remember(t.host);
      else if (policy.allowPrivate && !settings.policy.allowPrivate && settings.publicNames->seen(t.host))
        return fail(kNotPublic);
    }
    // Every address the name has must be public, not only the one we would use.
    for (const auto& a : found)
      if (!policy.permits(a)) return fail(kNotPublic);
    reachedPrivate = !allPublic;
    // Once a public site answers, where it sends us next is its choice, not the user's.
    if (!settings.policy.allowPrivate && allPublic) policy.allowPrivate = false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return fail("Die Seite hat nicht rechtzeitig geantwortet.");

    HttpRequest req;
    req.url = t.url;
    if (!t.hostIsIp) req.resolveTo = resolveEntry(t.host, t.port, found);
    req.mayConnect = [policy = policy](const sockaddr* sa, socklen_t len) { return policy.permits(sa, len); };
    req.connectTimeoutMs = std::min<long>(settings.connectTimeoutMs, left);
    req.timeoutMs = left;
    req.bodyCap = settings.maxBody;
    req.lease = lease;
    req.budgetWaitMs = settings.budgetWaitMs;
    req.userAgent = kUserAgent;
    if (mode.head) req.method = "HEAD";
    req.headers = {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                   "Accept-Language: de-DE,de;q=0.9,en;q=0.6"};
    hopStart = Clock::now();
    if (!started) {
      started = true;
      t0 = hopStart;
    }
    auto self = shared_from_this();
    transfer = curl.start(std::move(req), [self](HttpResponse res) { self->answered(std::move(res)); });
  }

  void answered(HttpResponse res) {
    transfer = 0;
    if (cancelled) return;
    if (res.overBudget) {
      FetchOutcome o;
      o.busy = true;
      o.host = firstHost;
      done(std::move(o));
      return;
    }
    if (res.refusedConnect) return fail(kNotPublic);
    if (res.code != CURLE_OK)
      return fail(curlErrorText(res.code), current.scheme == "https" && noTlsAtAll(res.code, res.curlError) ? "notls" : nullptr);
    const std::string* location = nullptr;
    for (const auto& [name, value] : res.headers)
      if (name == "location" && !location) location = &value;
    std::optional<Target> next;
    TargetError nextErr = TargetError::invalid;
    if (isRedirect(res.status) && location && !location->empty()) next = parseRedirect(current, *location, nextErr);
    if (isRedirect(res.status) && location && !location->empty() && mode.follow) {
      if (redirects >= kMaxRedirects) return fail("Zu viele Weiterleitungen (mehr als 10).");
      ++redirects;
      return hop(std::move(next), nextErr);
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
    o.body = std::move(res.body);  // decoded with the reply, off the event loop
    o.contentType = contentType;
    o.lease = lease;
    r["redirects"] = redirects;
    r["truncated"] = res.truncated;
    // Unfollowed: where the redirect leads, resolved against the hop that sent it.
    if (next) r["location"] = next->url;
    // Tells the app the scope of the address the user chose, so it keeps that site in it.
    if (chosen) r["private"] = reachedPrivate;
    done(std::move(o));
  }
};

// The reply's text comes from decodeBody, so it is well-formed UTF-8: a lead byte tells the length.
size_t utf8Length(unsigned char lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

// With `ascii`, everything past ASCII is written as \u escapes: a reply of ASCII alone is read by
// the web view's decoder many times faster than one carrying UTF-8, and it is the same JSON once
// parsed. Without it, UTF-8 is copied as it is.
void appendJsonString(std::string& out, std::string_view s, bool ascii) {
  static const char* hex = "0123456789abcdef";
  const auto unit = [&](unsigned u) {
    out += "\\u";
    out += hex[(u >> 12) & 15];
    out += hex[(u >> 8) & 15];
    out += hex[(u >> 4) & 15];
    out += hex[u & 15];
  };
  out += '"';
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && (c < 0x80 || !ascii) && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    if (c >= 0x80) {
      const size_t n = std::min(utf8Length(c), s.size() - i);
      char32_t cp = c & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      if (cp > 0xFFFF) {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
      i += n - 1;
      run = i + 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: unit(c);
    }
  }
  out.append(s.substr(run));
  out += '"';
}

// How many leading bytes of `s` fit into `room` once escaped (see appendJsonString), cut at a
// character boundary.
size_t escapedPrefix(std::string_view s, size_t room, bool ascii) {
  if (s.size() <= room / 6) return s.size();  // fits even if every byte were escaped
  size_t used = 0, i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t bytes = 1, w;
    if (c >= 0x80 && !ascii) {
      w = 1;
    } else if (c >= 0x80) {
      bytes = std::min(utf8Length(c), s.size() - i);
      w = bytes == 4 ? 12 : 6;  // \uXXXX, or a surrogate pair past the BMP
    } else {
      w = c >= 0x20 && c != '"' && c != '\\' ? 1
          : c == '"' || c == '\\' || c == '\n' || c == '\r' || c == '\t' ? 2
                                                                 : 6;
    }
    if (used + w > room) break;
    used += w;
    i += bytes;
  }
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string replyText(const FetchOutcome& o, size_t maxReply) {
  const auto dump = [](const nlohmann::ordered_json& j) {
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  std::string head = dump(o.reply);
  if (!o.reply.value("ok", false)) return head;
  const std::string text = decodeBody(o.body, o.contentType);
  const size_t room = maxReply > head.size() + 16 ? maxReply - head.size() - 16 : 0;
  // ASCII alone where the whole page fits so; a long page of mostly non-Latin script would not,
  // and keeps its UTF-8 rather than lose its end.
  const bool ascii = escapedPrefix(text, room, true) == text.size();
  const size_t keep = ascii ? text.size() : escapedPrefix(text, room, false);
  if (keep < text.size()) {
    auto cut = o.reply;
    cut["truncated"] = true;
    head = dump(cut);
  }
  const std::string_view body = std::string_view(text).substr(0, keep);
  // The placeholder is the last "body" key: only numbers and booleans follow it.
  const std::string placeholder = "\"body\":\"\"";
  size_t at = head.rfind(placeholder);
  if (at == std::string::npos) return head;
  std::string out;
  out.reserve(std::min(maxReply, head.size() + body.size() + body.size() / 16 + 16));
  out.append(head, 0, at + 7);  // up to and including "body":
  appendJsonString(out, body, ascii);
  out.append(head, at + placeholder.size(), std::string::npos);
  return out;
}

std::function<void()> fetchPage(boost::asio::io_context& loop, CurlLoop& curl, const ResolveFn& resolve,
                                const FetchSettings& settings, const std::string& url, bool chosen, FetchDone done,
                                FetchMode mode) {
  auto job = std::make_shared<FetchJob>(loop, curl, resolve, settings, chosen, std::move(done), mode);
  TargetError err;
  auto target = parseTarget(url, err);
  job->hop(std::move(target), err);
  // Weak: the job lives as long as its transfer or lookup, not as long as its client.
  return [weak = std::weak_ptr<FetchJob>(job)] {
    if (auto j = weak.lock()) j->cancel();
  };
}

}  // namespace orvix::service
