#include "cw_fetch.h"

#include "allow.h"
#include "text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace orvix {

namespace {

using text::lower;
using text::trim;

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kExtra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

std::string argError(std::string_view name, std::string_view expected) {
  return "ungültiges Argument „" + std::string(name) + "“ für den Befehl „cw_fetch“: " + std::string(expected) +
         " erwartet";
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

constexpr std::chrono::milliseconds kConnectTimeout{30'000};

// Everything one exchange collects; lives on the calling thread's stack.
struct Exchange {
  std::size_t limit = kBodyLimit;
  // Of the latest response only: lower-case name and value, in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
  bool capped = false;
  std::string body;

  std::optional<std::string> firstHeader(std::string_view name) const {
    for (const auto& [n, value] : headers)
      if (n == name) return value;
    return std::nullopt;
  }

  // Appends up to the limit (of decoded bytes); false once the limit is reached.
  bool keep(const char* p, size_t n) {
    size_t room = limit - body.size();
    body.append(p, std::min(n, room));
    if (n >= room) {
      capped = true;
      return false;
    }
    return true;
  }
};

size_t onHeader(char* p, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(p, size * n);
  if (line.starts_with("HTTP/")) {
    ex->headers.clear();  // a new response (after a redirect or an interim 1xx) starts
  } else if (!line.empty() && line.front() != ' ' && line.front() != '\t') {
    line = trim(line);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    std::string name = lower(trim(line.substr(0, colon)));
    if (!name.empty()) ex->headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
  }
  return size * n;
}

size_t onBody(char* p, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->keep(p, size * n) ? size * n : 0;  // 0 stops the transfer
}

}  // namespace

Outcome<ProxyRequest> parseProxyRequest(const nlohmann::json& args) {
  using O = Outcome<ProxyRequest>;
  if (!args.is_object()) return O::fail("ungültige Argumente für den Befehl „cw_fetch“: Objekt erwartet");
  ProxyRequest r;
  auto url = args.find("url");
  if (url == args.end() || !url->is_string()) return O::fail(argError("url", "Text"));
  r.url = url->get<std::string>();
  auto method = args.find("method");
  if (method == args.end() || !method->is_string()) return O::fail(argError("method", "Text"));
  r.method = method->get<std::string>();
  if (auto body = args.find("body"); body != args.end() && !body->is_null()) {
    if (!body->is_string()) return O::fail(argError("body", "Text oder null"));
    r.body = body->get<std::string>();
  }
  if (auto headers = args.find("headers"); headers != args.end() && !headers->is_null()) {
    if (!headers->is_object()) return O::fail(argError("headers", "Objekt mit Texten oder null"));
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) return O::fail(argError("headers", "Objekt mit Texten oder null"));
      r.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return O::ok(std::move(r));
}

Outcome<std::vector<std::string>> requestHeaderLines(const std::vector<std::pair<std::string, std::string>>& headers) {
  using O = Outcome<std::vector<std::string>>;
  std::vector<std::string> lines;
  for (const auto& [name, value] : headers) {
    std::string key = lower(name);
    if (key == "host" || key == "content-length") continue;
    if (!isToken(name)) return O::fail("ungültiger Header-Name „" + name + "“");
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return O::fail("ungültiger Wert im Header „" + name + "“");
    // curl drops a header given as "Name:"; "Name;" sends it with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  return O::ok(std::move(lines));
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

Outcome<nlohmann::ordered_json> cwFetch(const ProxyRequest& request, std::string_view serviceBase,
                                        std::size_t bodyLimit, std::chrono::milliseconds timeLimit,
                                        std::chrono::steady_clock::time_point calledAt, std::string_view secret) {
  using O = Outcome<nlohmann::ordered_json>;
  if (!allowedByBase(request.url, serviceBase)) return O::fail("nicht erlaubt");
  if (!isToken(request.method)) return O::fail("ungültige Methode „" + request.method + "“");
  auto lines = requestHeaderLines(request.headers);
  if (!lines) return O::fail(lines.error);
  if (!secret.empty()) {
    // A value the page sent under that name never reaches the service.
    std::erase_if(*lines.value, [](const std::string& l) {
      return lower(std::string_view(l).substr(0, l.find_first_of(":;"))) == lower(kServiceKeyHeader);
    });
    lines.value->push_back(std::string(kServiceKeyHeader) + ": " + std::string(secret));
  }

  auto hasHeader = [&](std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& h) { return lower(h.first) == name; });
  };
  // Without the caller's own Accept-Encoding we ask for gzip and libcurl decodes the answer;
  // a caller that names its encodings gets the bytes as sent.
  const bool decode = !hasHeader("accept-encoding");
  if (request.body) {
    // curl would add a form content type and "Expect: 100-continue" on its own.
    if (!hasHeader("content-type")) lines.value->push_back("Content-Type:");
    if (!hasHeader("expect")) lines.value->push_back("Expect:");
  }

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return O::fail("HTTP-Client konnte nicht erstellt werden");
  std::unique_ptr<curl_slist, SlistDeleter> headerList;
  for (const std::string& l : *lines.value) {
    curl_slist* next = curl_slist_append(headerList.get(), l.c_str());
    if (!next) return O::fail("zu wenig Speicher für die Header");
    (void)headerList.release();
    headerList.reset(next);
  }

  const auto deadline = calledAt + timeLimit;
  const std::string timedOut = "Zeitüberschreitung: Der Dienst hat nicht innerhalb von " +
                               std::to_string(timeLimit.count() / 1000) + " Sekunden geantwortet.";
  std::string url = request.url;
  std::string method = request.method;
  bool withBody = request.body.has_value();
  std::optional<Exchange> exchange;
  char errbuf[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  // Redirects are followed here, not by libcurl, so every hop must pass the allow rule
  // before anything is sent to it.
  for (int redirects = 0;; ++redirects) {
    if (!allowedByBase(url, serviceBase)) return O::fail("nicht erlaubt");
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return O::fail(timedOut);
    Exchange& ex = exchange.emplace();
    ex.limit = bodyLimit;
    errbuf[0] = 0;
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
    // Schannel counts a revocation server it cannot reach (antivirus HTTPS scanning, company
    // proxies) as a failed handshake; a check that cannot be made must not fail every site.
    curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
    if (decode) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "OrvixRanking/1.0.0");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    if (method == "HEAD")
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (method != "GET")
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (withBody) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    }

    CURLcode rc = curl_easy_perform(c);
    const auto encoding = ex.firstHeader("content-encoding");
    std::string curlText = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (rc == CURLE_BAD_CONTENT_ENCODING)
      return O::fail(lower(trim(encoding.value_or(""))) + "-Dekodierung fehlgeschlagen: " + curlText);
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      // Ours unless it was the connect time-out, which only a longer remaining time lets fire first.
      curl_off_t connectedAfter = 0;
      curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connectedAfter);
      if (connectedAfter > 0 || left <= kConnectTimeout) return O::fail(timedOut);
    }
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && ex.capped)) return O::fail(curlText);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (!redirect || curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next) break;
    if (redirects == 5) return O::fail("Maximum (5) redirects followed");
    url = next;
    // As browsers and libcurl do: 303 turns into GET, and so do 301 and 302 after a POST.
    if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      withBody = false;
    }
  }

  Exchange& ex = *exchange;
  const auto encoding = ex.firstHeader("content-encoding");
  // A decoded body no longer has the encoding or the length the headers announced.
  const bool decoded = decode && encoding && !trim(*encoding).empty() && lower(trim(*encoding)) != "identity";
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  for (const auto& [name, value] : ex.headers) {
    if (headers.contains(name)) continue;
    if (decoded && (name == "content-encoding" || name == "content-length")) continue;
    headers[name] = value;
  }
  nlohmann::ordered_json answer;
  answer["status"] = static_cast<std::uint16_t>(status);
  answer["headers"] = std::move(headers);
  answer["body"] = base64(ex.body);
  return O::ok(std::move(answer));
}

std::string proxyResponseText(nlohmann::ordered_json&& answer) {
  // Header values may hold bytes that are not UTF-8; they are replaced, not thrown on.
  std::string headers = answer["headers"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string& body = answer["body"].get_ref<std::string&>();
  std::string out;
  out.reserve(body.size() + headers.size() + 48);
  out += "{\"status\":";
  out += std::to_string(answer["status"].get<unsigned>());
  out += ",\"headers\":";
  out += headers;
  out += ",\"body\":\"";
  out += body;  // Base64 needs no escaping
  out += "\"}";
  return out;
}

}  // namespace orvix
