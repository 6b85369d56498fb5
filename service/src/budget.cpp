/*
 * Keeps a shared byte count against a fixed limit. Leases add to it with grow or settle and give
 * their bytes back on shrinking or on destruction. Each give wakes every callback that whenRoom
 * parked.
 */
#include "budget.hpp"

#include <algorithm>

namespace orvix::service {

bool ByteBudget::Lease::grow(size_t n) {
  std::lock_guard<std::mutex> lock(budget_.mutex_);
  // A zero-byte grow always succeeds, even when the budget is already over its limit.
  if (budget_.held_ + n > budget_.limit_ && n > 0) return false;
  budget_.held_ += n;
  bytes_ += n;
  return true;
}

void ByteBudget::Lease::settle(size_t n) {
  // Shrinking goes through give, so parked waiters get their chance; growing takes the bytes
  // without checking the limit.
  if (n < bytes_) {
    size_t freed = bytes_ - n;
    bytes_ = n;
    budget_.give(freed);  // and wakes the waiters
    return;
  }
  std::lock_guard<std::mutex> lock(budget_.mutex_);
  budget_.held_ += n - bytes_;
  bytes_ = n;
}

void ByteBudget::whenRoom(size_t n, std::function<void()> f) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_ + n > limit_) {
      waiters_.push_back(std::move(f));
      return;
    }
  }
  f();
}

void ByteBudget::give(size_t n) {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamped, so giving back more than is held leaves zero rather than wrapping around.
    held_ -= std::min(held_, n);
    // Giving back nothing wakes no one; otherwise every waiter is taken and woken.
    if (n == 0 || waiters_.empty()) return;
    wake.swap(waiters_);
  }
  for (auto& f : wake) f();  // outside the lock: a waiter may charge again at once
}

}  // namespace orvix::service
