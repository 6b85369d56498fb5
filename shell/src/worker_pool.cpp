/*
 * Runs submitted jobs on detached threads that share one State with the pool. Submitting either
 * wakes a waiting thread or starts a new one, up to maxThreads. Destruction marks the state
 * stopping and drops queued jobs.
 */
#include "worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

namespace orvix {

WorkerPool::WorkerPool(int maxThreads) : state_(std::make_shared<State>()) {
  state_->maxThreads = std::max(1, maxThreads);
}

WorkerPool::~WorkerPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->jobs.clear();
  state_->wake.notify_all();
}

void WorkerPool::submit(std::function<void()> job) {
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // Example: idle 0, one queued job and 2 of 8 threads running gives a spawn. The thread is
    // counted under the lock, so concurrent submits stay within the cap.
    if (state_->idle >= static_cast<int>(state_->jobs.size()) || state_->threads >= state_->maxThreads) {
      state_->wake.notify_one();
    } else {
      spawn = true;
      ++state_->threads;
    }
  }
  if (spawn) std::thread(work, state_).detach();
}

void WorkerPool::work(std::shared_ptr<State> state) {
  pthread_setname_np(pthread_self(), "orvix-fetch");
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    // Idle is counted while waiting so submit can see it.
    state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
    --state->idle;
    if (state->stopping) return;
    auto job = std::move(state->jobs.front());
    state->jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace orvix
