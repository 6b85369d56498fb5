// Admission to outbound work: at most `capacity` at once; a request over the limit
// waits in line for a short while and is then turned away.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace orvix::service {

class Gate {
 public:
  // `admitted(true)` once there is room (the caller must call release() when done);
  // `admitted(false)` when the wait ran out. With room to spare it runs inside enter(),
  // otherwise later on the loop.
  using Admitted = std::function<void(bool)>;
  Gate(boost::asio::io_context& loop, size_t capacity, std::chrono::milliseconds maxWait);
  void enter(Admitted admitted);
  void release();
  size_t busy() const { return busy_; }
  size_t waiting() const { return queue_.size(); }

 private:
  struct Waiter {
    explicit Waiter(boost::asio::io_context& loop) : timer(loop) {}
    boost::asio::steady_timer timer;
    Admitted admitted;
    bool settled = false;
  };
  boost::asio::io_context& loop_;
  size_t capacity_;
  std::chrono::milliseconds maxWait_;
  size_t busy_ = 0;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace orvix::service
