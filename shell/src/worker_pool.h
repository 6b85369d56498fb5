#pragma once
// Threads for blocking work (the HTTP exchanges of cw_fetch). A thread is reused
// when one is idle and a new one is started otherwise, so calls never wait for
// each other; the page decides how many run at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvix {

class WorkerPool {
 public:
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads are detached: at exit, calls still in flight are dropped with the process.
  void submit(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  int idle_ = 0;
};

}  // namespace orvix
