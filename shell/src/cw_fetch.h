#pragma once
// cw_fetch: one HTTP request to the companion service on behalf of the page.
#include "outcome.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvix {

struct ProxyRequest {
  std::string url;
  std::string method;
  std::optional<std::string> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr std::size_t kBodyLimit = 64u * 1024 * 1024;

// Checks the argument record; the error text names the argument and the command.
Outcome<ProxyRequest> parseProxyRequest(const nlohmann::json& args);

// Header lines to send: "host" and "content-length" (any letter case) dropped,
// everything else under its own name. Empty when a name or value could smuggle
// in a line break or is not a valid header name.
Outcome<std::vector<std::string>> requestHeaderLines(const std::vector<std::pair<std::string, std::string>>& headers);

std::string base64(std::string_view bytes);

// The header that carries the secret of the service inside the app.
inline constexpr std::string_view kServiceKeyHeader = "X-Orvix-Key";

// The whole call, redirects included; a silent service must not hold a thread for ever.
inline constexpr std::chrono::milliseconds kTimeLimit{60'000};

// Performs the exchange (blocking) and answers with {status, headers, body}. Redirects are
// followed (at most 5) only while they stay under the service base. The time limit runs
// from `calledAt`, so time spent waiting for a worker counts. A secret (of the service inside
// the app) goes along in kServiceKeyHeader, whatever the page sent; since redirects never
// leave the base, neither does the secret.
Outcome<nlohmann::ordered_json> cwFetch(const ProxyRequest& request, std::string_view serviceBase,
                                std::size_t bodyLimit = kBodyLimit, std::chrono::milliseconds timeLimit = kTimeLimit,
                                std::chrono::steady_clock::time_point calledAt = std::chrono::steady_clock::now(),
                                std::string_view secret = {});

// The answer as JSON text, written without re-escaping the (Base64) body.
std::string proxyResponseText(nlohmann::ordered_json&& answer);

}  // namespace orvix
