// cw_fetch of a 20 MB body from a loopback server: the native part of a call
// (exchange, Base64, answer text), in milliseconds per MB; and threads and time of
// 300 calls to a service that never answers.
#include "cw_fetch.h"
#include "test_server.h"

#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <chrono>
#include <cstdio>
#include <vector>

int threadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// 300 calls at once to a service that accepts and never answers, through the worker pool
// as the host runs them, with the time limit cut to 3 s: threads used and when all ended.
int silentService() {
  using namespace orvix;
  testing::TestServer silent([](const testing::Request&, testing::Connection&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  });
  const int before = threadCount();
  std::atomic<int> ended{0};
  int peak = before;
  {
    WorkerPool pool;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i)
      pool.submit([&, calledAt = std::chrono::steady_clock::now()] {
        cwFetch({silent.base() + "api/ranking", "GET", std::nullopt, {}}, silent.base(), kBodyLimit,
                std::chrono::milliseconds(3000), calledAt);
        ++ended;
      });
    while (ended < 300) {
      peak = std::max(peak, threadCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("cw_fetch, 300 calls to a silent service (limit cut to 3 s): all ended after %.1f s, "
                "threads %d -> peak %d (pool of %d; server threads included)\n",
                s, before, peak, WorkerPool::kDefaultThreads);
  }
  return 0;
}

int main() {
  using namespace orvix;
  const std::string body(20'000'000, 'x');
  testing::TestServer server([&](const testing::Request&, testing::Connection& c) {
    c.send(testing::answer(200, body, {"Content-Type: application/octet-stream"}));
  });
  std::vector<double> ms;
  for (int i = 0; i < 7; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = cwFetch({server.base() + "big", "GET", std::nullopt, {}}, server.base());
    if (!r) {
      std::fprintf(stderr, "cw_fetch failed: %s\n", r.error.c_str());
      return 1;
    }
    std::string text = proxyResponseText(std::move(*r.value));
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (text.size() < body.size()) return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("cw_fetch native, 20 MB body: median %.1f ms = %.2f ms/MB (best %.1f, worst %.1f, 7 runs)\n", ms[3],
              ms[3] / 20, ms.front(), ms.back());
  return silentService();
}
