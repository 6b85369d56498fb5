// The fetch action: GET a stranger's address with every hop checked and pinned,
// redirects followed by hand, the body capped and decoded to UTF-8.
#pragma once
#include <boost/asio/io_context.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "address_guard.hpp"
#include "curl_loop.hpp"
#include "resolver.hpp"

namespace orvix::service {

inline constexpr int kMaxRedirects = 10;
inline constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; OrvixRanking/1.0)";
inline constexpr const char* kNotPublic = "Diese Adresse ist nicht öffentlich erreichbar und wird nicht abgerufen.";

struct FetchSettings {
  AddressPolicy policy;
  // The service inside the desktop app: an address the user chose may be private (a staging
  // server in the LAN), but never one that a public page or redirect led to.
  bool privateWhenChosen = false;
  size_t maxBody = 8u << 20;
  long connectTimeoutMs = 10000;
  long fetchTimeoutMs = 25000;
};

struct FetchOutcome {
  nlohmann::ordered_json reply;  // the FetchResult; on success its "body" is a placeholder
  std::string body;              // the page as UTF-8, written into the reply by replyText()
  std::string host;              // of the first target, for the access log
  long status = 0;               // of the final response, 0 without one
};

using FetchDone = std::function<void(FetchOutcome)>;

// The reply as JSON text. The body, up to 8 MiB and already valid UTF-8, is escaped by a
// plain loop instead of the JSON library's validating serializer.
std::string replyText(const FetchOutcome& o);

// `chosen`: the user typed this address (or it is that site's own robots.txt or sitemap),
// as opposed to one taken from fetched content.
void fetchPage(boost::asio::io_context& loop, CurlLoop& curl, const ResolveFn& resolve,
               const FetchSettings& settings, const std::string& url, bool chosen, FetchDone done);

}  // namespace orvix::service
