// One budget for the page bytes that all fetches hold together, from the first body byte
// until their reply has been written: many large pages at once wait instead of piling up.
// Charged on the transfer thread, given back on the service's loop, hence the lock.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvix::service {

class ByteBudget {
 public:
  explicit ByteBudget(size_t limit) : limit_(limit) {}
  size_t held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  size_t limit() const { return limit_; }

  // The bytes held by one fetch; given back when the last holder lets go.
  class Lease {
   public:
    explicit Lease(ByteBudget& b) : budget_(b) {}
    ~Lease() { budget_.give(bytes_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // More bytes, if the budget has room; false (and nothing taken) otherwise.
    bool grow(size_t n);
    // Settles on `n` bytes whatever the room: the work is done, only its result is kept.
    void settle(size_t n);
    size_t bytes() const { return bytes_; }
    ByteBudget& budget() { return budget_; }

   private:
    ByteBudget& budget_;
    size_t bytes_ = 0;
  };
  std::shared_ptr<Lease> lease() { return std::make_shared<Lease>(*this); }

  // Calls `f` once there may be room for `n` more bytes: at once if there is, or else the next
  // time bytes are given back, on the thread that gives them back. Checked and registered
  // under one lock, so bytes given back in between are not missed.
  void whenRoom(size_t n, std::function<void()> f);

 private:
  void give(size_t n);
  mutable std::mutex mutex_;
  size_t limit_;
  size_t held_ = 0;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace orvix::service
