// Admission to outbound work: at most `capacity` at once across every HTTP loop; a request
// over the limit waits in line for a short while and is then turned away.
// Entered on a loop's own thread, released from any: a lock, since a turn through one owning
// loop would cost two thread hops per request where the lock costs nanoseconds.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace orvix::service {

class Gate {
 public:
  // A place taken in the gate. It is given back when the slot is reset or destroyed, so the
  // paths that may end a call (its answer, the client leaving) cannot give it back twice.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Slot& operator=(Slot&& other) noexcept {
      if (this != &other) {
        reset();
        gate_ = std::exchange(other.gate_, nullptr);
      }
      return *this;
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { reset(); }
    explicit operator bool() const { return gate_ != nullptr; }
    void reset() {
      if (Gate* g = std::exchange(gate_, nullptr)) g->release();
    }

   private:
    friend class Gate;
    explicit Slot(Gate* gate) : gate_(gate) {}
    Gate* gate_ = nullptr;
  };

  // `admitted` gets a held slot once there is room, or an empty one when the wait ran out.
  // With room to spare it runs inside enter(), otherwise later on `here`, the loop enter()
  // was called on.
  using Admitted = std::function<void(Slot)>;
  Gate(size_t capacity, std::chrono::milliseconds maxWait);
  void enter(boost::asio::io_context& here, Admitted admitted);
  size_t busy() const;
  size_t waiting() const;

 private:
  void release();

  struct Waiter {
    explicit Waiter(boost::asio::io_context& loop) : loop(loop), timer(loop) {}
    boost::asio::io_context& loop;
    boost::asio::steady_timer timer;  // touched on `loop` only
    Admitted admitted;                // run on `loop` only
    bool settled = false;             // under the gate's lock: admitted or turned away, once
  };
  mutable std::mutex mutex_;
  size_t capacity_;
  std::chrono::milliseconds maxWait_;
  size_t busy_ = 0;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace orvix::service
