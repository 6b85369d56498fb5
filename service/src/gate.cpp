#include "gate.hpp"

#include <boost/asio/post.hpp>

namespace orvix::service {

Gate::Gate(boost::asio::io_context& loop, size_t capacity, std::chrono::milliseconds maxWait)
    : loop_(loop), capacity_(capacity == 0 ? 1 : capacity), maxWait_(maxWait) {}

void Gate::enter(Admitted admitted) {
  if (busy_ < capacity_ && queue_.empty()) {
    ++busy_;
    admitted(true);
    return;
  }
  auto w = std::make_shared<Waiter>(loop_);
  w->admitted = std::move(admitted);
  w->timer.expires_after(maxWait_);
  w->timer.async_wait([this, w](boost::system::error_code ec) {
    if (ec || w->settled) return;
    w->settled = true;
    std::erase(queue_, w);
    w->admitted(false);
  });
  queue_.push_back(std::move(w));
}

void Gate::release() {
  if (busy_ > 0) --busy_;
  while (busy_ < capacity_ && !queue_.empty()) {
    auto w = queue_.front();
    queue_.pop_front();
    if (w->settled) continue;
    w->settled = true;
    w->timer.cancel();
    ++busy_;
    boost::asio::post(loop_, [w] { w->admitted(true); });
  }
}

}  // namespace orvix::service
