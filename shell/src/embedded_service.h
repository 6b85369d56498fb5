#pragma once
// The companion service inside the desktop app: the service library on a thread of its
// own, on a loopback port chosen at start, answering only requests with this start's secret.
#include <memory>
#include <string>
#include <vector>

namespace orvix {

class EmbeddedService {
 public:
  EmbeddedService();
  ~EmbeddedService();
  EmbeddedService(const EmbeddedService&) = delete;
  EmbeddedService& operator=(const EmbeddedService&) = delete;

  // listenAddress: "127.0.0.1" or "::1". publicStandIns: loopback addresses that tests
  // let stand in for public ones. On failure error says why.
  bool start(const std::string& listenAddress, const std::vector<std::string>& publicStandIns, std::string& error);
  // "http://127.0.0.1:40123/"
  const std::string& base() const { return base_; }
  const std::string& secret() const { return secret_; }
  // Stops accepting, gives requests in flight a moment, ends the thread. Idempotent.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string base_;
  std::string secret_;
};

// 32 random bytes from the kernel as 64 hex digits; empty when the kernel gives none.
std::string randomSecret();

}  // namespace orvix
