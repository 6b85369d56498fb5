// The fetch action: GET a stranger's address with every hop checked and pinned,
// redirects followed by hand, the body capped and decoded to UTF-8.
#pragma once
#include <boost/asio/io_context.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <memory>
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
  PublicNames* publicNames = nullptr;  // with privateWhenChosen: names once public stay public
  size_t maxBody = 8u << 20;
  size_t maxReply = 9u << 20;       // the JSON reply; the body text is cut to fit
  ByteBudget* budget = nullptr;     // shared by all fetches, when set
  long budgetWaitMs = 2000;
  long connectTimeoutMs = 10000;
  long fetchTimeoutMs = 25000;
};

struct FetchOutcome {
  nlohmann::ordered_json reply;  // the FetchResult; on success its "body" is a placeholder
  std::string body;              // the page's bytes, decoded to UTF-8 by replyText()
  std::string contentType;       // of the final response, for the decoding
  std::string host;              // of the first target, for the access log
  long status = 0;               // of the final response, 0 without one
  bool busy = false;             // no room in the byte budget: the service is overloaded
  std::shared_ptr<ByteBudget::Lease> lease;  // the page bytes this fetch holds
};

using FetchDone = std::function<void(FetchOutcome)>;

// How one fetch asks: HEAD checks that a file is there without its bytes; without `follow`
// a redirect is the answer (its "location" absolute), so a crawl can see each hop once.
struct FetchMode {
  bool head = false;
  bool follow = true;
};

// The reply as JSON text of at most `maxReply` bytes: the body is decoded to UTF-8, escaped
// by a plain loop instead of the JSON library's validating serializer, and cut at a
// character boundary where its escaped form would not fit ("truncated" then says so).
// Thread-safe: the service runs it off its event loop.
std::string replyText(const FetchOutcome& o, size_t maxReply);

// Starts the fetch; the result goes to `done` unless the returned cancel function runs
// first (the client has gone), which ends the transfer and drops `done`. `chosen`: the user
// typed this address (or it is that site's own robots.txt or sitemap), as opposed to one
// taken from fetched content.
std::function<void()> fetchPage(boost::asio::io_context& loop, CurlLoop& curl, const ResolveFn& resolve,
                                const FetchSettings& settings, const std::string& url, bool chosen, FetchDone done,
                                FetchMode mode = {});

}  // namespace orvix::service
