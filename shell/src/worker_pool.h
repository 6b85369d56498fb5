#pragma once
// Threads for blocking work (the HTTP exchanges of cw_fetch). A thread is reused
// when one is idle and a new one is started otherwise, so calls never wait for
// each other; the page decides how many run at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvix {

class WorkerPool {
 public:
  WorkerPool();
  // Idle threads end; a thread inside a job ends after it. Nobody waits for them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> job);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int idle = 0;
    bool stopping = false;
  };
  static void work(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;  // shared with the detached threads
};

}  // namespace orvix
