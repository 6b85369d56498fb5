// Which network addresses the service may connect to on behalf of a stranger's request.
#pragma once
#include <boost/asio/ip/address.hpp>
#include "os_net.hpp"
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvix::service {

// True for an address on the public internet; false for loopback, private, link-local,
// CGNAT, multicast, unspecified, reserved and documentation ranges, and their IPv6 forms.
bool isPublicAddress(const boost::asio::ip::address& a);

// The policy applied to every hop and every connect: refuse non-public addresses unless
// private targets are allowed (local development). `exempt` lets tests stand a loopback
// address in for a public one.
struct AddressPolicy {
  bool allowPrivate = false;
  std::vector<boost::asio::ip::address> exempt;

  bool permits(const boost::asio::ip::address& a) const;
  bool permits(const sockaddr* sa, socklen_t len) const;
};

// Names seen resolving to public addresses during this run. A name that was public once is a
// stranger's site: when it later resolves into the user's own network (DNS rebinding after
// the name cache expired), not even the user's choice lets a fetch through. Shared by every
// fetch of the service, hence the lock.
class PublicNames {
 public:
  explicit PublicNames(size_t maxNames = 65536) : max_(maxNames) {}
  void remember(const std::string& host);
  bool seen(const std::string& host) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> names_;
  size_t max_;
};

}  // namespace orvix::service
