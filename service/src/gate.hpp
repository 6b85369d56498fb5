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

namespace orvix::service {

class Gate {
 public:
  // `admitted(true)` once there is room (the caller must call release() when done);
  // `admitted(false)` when the wait ran out. With room to spare it runs inside enter(),
  // otherwise later on `here`, the loop enter() was called on.
  using Admitted = std::function<void(bool)>;
  Gate(size_t capacity, std::chrono::milliseconds maxWait);
  void enter(boost::asio::io_context& here, Admitted admitted);
  void release();
  size_t busy() const;
  size_t waiting() const;

 private:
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
