// What an action under /api/ranking answers, handed to the server when its work ends.
#pragma once
#include <functional>
#include <nlohmann/json.hpp>

namespace orvix::service {

struct ActionReply {
  unsigned status = 200;
  nlohmann::ordered_json body;
  long upstream = 0;  // status of the outside service, for the access log
};
using ReplyDone = std::function<void(ActionReply)>;

}  // namespace orvix::service
