// cw_fetch of a 20 MB body from a loopback server: the native part of a call
// (exchange, Base64, answer text), in milliseconds per MB.
#include "cw_fetch.h"
#include "test_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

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
  return 0;
}
