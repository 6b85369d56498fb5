#pragma once
// Threads for blocking work (the HTTP exchanges of cw_fetch). A thread is reused
// when one is idle and a new one is started while fewer than the maximum run; past
// that, jobs wait in line. Whatever the page does, the host keeps a few threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvix {

class WorkerPool {
 public:
  explicit WorkerPool(int maxThreads = kDefaultThreads);
  static constexpr int kDefaultThreads = 8;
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
    int threads = 0;
    int maxThreads = 1;
    bool stopping = false;
  };
  static void work(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;  // shared with the detached threads
};

}  // namespace orvix
