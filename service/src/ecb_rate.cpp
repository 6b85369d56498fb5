/*
 * Answers euros per US dollar from a cache filled from the ECB's reference-rate XML. get serves a
 * cached value younger than maxAge_ at once. Otherwise it queues the callback, and only the first
 * waiter starts a transfer on the CurlLoop. When that transfer ends, a parsed 200 answer that was
 * not cut replaces the cache, and every waiter is answered from the cache or with 503.
 */
#include "ecb_rate.hpp"

#include <cmath>
#include <cstdlib>

namespace orvix::service {
namespace {

// The value of attribute `name` inside the tag text `tag`, either quote style.
std::optional<std::string> attr(std::string_view tag, std::string_view name) {
  size_t pos = 0;
  while ((pos = tag.find(name, pos)) != std::string_view::npos) {
    size_t p = pos + name.size();
    // The name must start the tag text or follow whitespace, so looking for "rate" does not match
    // inside a longer attribute name such as "xrate".
    bool boundary = pos == 0 || tag[pos - 1] == ' ' || tag[pos - 1] == '\t' || tag[pos - 1] == '\n' || tag[pos - 1] == '\r';
    while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t')) ++p;
    if (boundary && p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t')) ++p;
      if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
        size_t end = tag.find(tag[p], p + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return std::string(tag.substr(p + 1, end - p - 1));
      }
    }
    pos += name.size();
  }
  return std::nullopt;
}

bool validDate(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (d[i] < '0' || d[i] > '9') return false;
  return true;
}

}  // namespace

std::optional<UsdRate> parseEcbUsd(std::string_view xml) {
  UsdRate out;
  size_t pos = 0;
  bool haveRate = false;
  while ((pos = xml.find("<Cube", pos)) != std::string_view::npos) {
    size_t end = xml.find('>', pos);
    if (end == std::string_view::npos) break;
    std::string_view tag = xml.substr(pos + 5, end - pos - 5);
    pos = end;
    // Only the first time attribute sets the date, and a malformed one rejects the whole document.
    if (auto time = attr(tag, "time"); time && out.date.empty()) {
      if (!validDate(*time)) return std::nullopt;
      out.date = *time;
    }
    if (attr(tag, "currency") == std::optional<std::string>("USD")) {
      auto rate = attr(tag, "rate");
      if (!rate) return std::nullopt;
      char* stop = nullptr;
      double usdPerEur = std::strtod(rate->c_str(), &stop);
      if (stop == rate->c_str() || *stop != '\0' || !std::isfinite(usdPerEur) || usdPerEur <= 0) return std::nullopt;
      // The feed gives dollars per euro, which is inverted and rounded to six decimals: 1.0850
      // gives 921658.99, rounded to 921659, so 0.921659.
      out.eur = std::round(1e6 / usdPerEur) / 1e6;
      haveRate = true;
      break;
    }
  }
  if (!haveRate || out.date.empty() || out.eur <= 0) return std::nullopt;
  return out;
}

void EcbRate::answer(const ReplyDone& done) const {
  ActionReply r;
  if (!cached_) {
    r.status = 503;
    r.body["ok"] = false;
  } else {
    r.body["eur"] = cached_->eur;
    r.body["date"] = cached_->date;
  }
  done(std::move(r));
}

void EcbRate::get(ReplyDone done) {
  if (cached_ && std::chrono::steady_clock::now() - fetchedAt_ < maxAge_) return answer(done);
  waiting_.push_back(std::move(done));
  if (waiting_.size() > 1) return;  // a request to the ECB is already on its way
  HttpRequest req;
  req.url = url_;
  req.userAgent = "OrvixRanking/1.0";
  req.bodyCap = 1u << 20;
  curl_.start(std::move(req), [this](HttpResponse res) {
    if (res.code == CURLE_OK && res.status == 200 && !res.truncated) {
      if (auto rate = parseEcbUsd(res.body)) {
        cached_ = *rate;
        fetchedAt_ = std::chrono::steady_clock::now();
      }
    }
    // The queue is emptied before any waiter is answered, so a get made from inside an answer
    // queues anew and starts its own request.
    auto waiters = std::move(waiting_);
    waiting_.clear();
    for (auto& w : waiters) answer(w);
  });
}

}  // namespace orvix::service
