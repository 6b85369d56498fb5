// The exchange rate behind the action a=fx: euros per US dollar from the ECB's daily reference rates, cached.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "action_reply.hpp"
#include "curl_loop.hpp"

namespace orvix::service {

struct UsdRate {
  double eur = 0;    // euros for one US dollar
  std::string date;  // the ECB's reference date, YYYY-MM-DD
};

// Reads the USD rate and the date out of the ECB's eurofxref XML.
std::optional<UsdRate> parseEcbUsd(std::string_view xml);

class EcbRate {
 public:
  EcbRate(CurlLoop& curl, std::string ecbUrl, std::chrono::milliseconds maxAge)
      : curl_(curl), url_(std::move(ecbUrl)), maxAge_(maxAge) {}
  // A fresh cached value at once; otherwise one request to the ECB shared by all
  // callers waiting for it, falling back to the stale value, else 503.
  void get(ReplyDone done);

 private:
  void answer(const ReplyDone& done) const;
  CurlLoop& curl_;
  std::string url_;
  std::chrono::milliseconds maxAge_;
  std::optional<UsdRate> cached_;
  std::chrono::steady_clock::time_point fetchedAt_;
  std::vector<ReplyDone> waiting_;
};

}  // namespace orvix::service
