// The serp action: a Google search through Serper with the user's own key.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "curl_loop.hpp"

namespace orvix::service {

struct ActionReply {
  unsigned status = 200;
  nlohmann::ordered_json body;
  long upstream = 0;  // status of the outside service, for the access log
};
using ReplyDone = std::function<void(ActionReply)>;

// Validates the request body and, when it is sound, asks Serper. The key goes only
// into the X-API-KEY header: never into a reply or the log.
void searchSerp(CurlLoop& curl, const std::string& serperUrl, const std::string& requestBody, ReplyDone done);

}  // namespace orvix::service
