// The serp action: a Google search through Serper with the user's own key.
#pragma once
#include <string>

#include "action_reply.hpp"
#include "curl_loop.hpp"

namespace orvix::service {

// Validates the request body and, when it is sound, asks Serper. The key goes only
// into the X-API-KEY header: never into a reply or the log.
void searchSerp(CurlLoop& curl, const std::string& serperUrl, const std::string& requestBody, ReplyDone done);

}  // namespace orvix::service
