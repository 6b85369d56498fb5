#include "budget.hpp"

#include <algorithm>

namespace orvix::service {

bool ByteBudget::Lease::grow(size_t n) {
  if (budget_.held_ + n > budget_.limit_ && n > 0) return false;
  budget_.held_ += n;
  bytes_ += n;
  return true;
}

void ByteBudget::Lease::settle(size_t n) {
  budget_.held_ = budget_.held_ - bytes_ + n;
  if (n < bytes_) {
    size_t freed = bytes_ - n;
    bytes_ = n;
    budget_.held_ += freed;  // give() takes them off again and wakes the waiters
    budget_.give(freed);
    return;
  }
  bytes_ = n;
}

void ByteBudget::give(size_t n) {
  held_ -= std::min(held_, n);
  if (n == 0 || waiters_.empty()) return;
  auto wake = std::move(waiters_);
  waiters_.clear();
  for (auto& f : wake) f();
}

}  // namespace orvix::service
