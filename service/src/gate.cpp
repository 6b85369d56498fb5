#include "gate.hpp"

#include <boost/asio/post.hpp>
#include <vector>

namespace orvix::service {

Gate::Gate(size_t capacity, std::chrono::milliseconds maxWait)
    : capacity_(capacity == 0 ? 1 : capacity), maxWait_(maxWait) {}

size_t Gate::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

size_t Gate::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void Gate::enter(boost::asio::io_context& here, Admitted admitted) {
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard lock(mutex_);
    if (busy_ < capacity_ && queue_.empty()) {
      ++busy_;
    } else {
      w = std::make_shared<Waiter>(here);
      w->admitted = std::move(admitted);
      queue_.push_back(w);
    }
  }
  if (!w) return admitted(Slot(this));
  // A release on another loop may admit the waiter before its timer is set: the admission
  // is posted to this loop, so it runs after this, and its cancel finds the wait.
  w->timer.expires_after(maxWait_);
  w->timer.async_wait([this, w](boost::system::error_code ec) {
    if (ec) return;
    {
      std::lock_guard lock(mutex_);
      if (w->settled) return;
      w->settled = true;
      std::erase(queue_, w);
    }
    w->admitted(Slot());
  });
}

void Gate::release() {
  std::vector<std::shared_ptr<Waiter>> admit;
  {
    std::lock_guard lock(mutex_);
    --busy_;
    while (busy_ < capacity_ && !queue_.empty()) {
      auto w = std::move(queue_.front());
      queue_.pop_front();
      if (w->settled) continue;
      w->settled = true;
      ++busy_;
      admit.push_back(std::move(w));
    }
  }
  for (auto& w : admit)
    boost::asio::post(w->loop, [this, w] {
      w->timer.cancel();
      w->admitted(Slot(this));
    });
}

}  // namespace orvix::service
