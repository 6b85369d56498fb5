// Which network addresses the service may connect to on behalf of a stranger's request.
#pragma once
#include <boost/asio/ip/address.hpp>
#include <sys/socket.h>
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

}  // namespace orvix::service
