#include "address_guard.hpp"

#include <algorithm>

namespace orvix::service {
namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

bool inNet(uint32_t a, uint32_t net, int bits) {
  uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
  return (a & mask) == (net & mask);
}

bool isPublicV4(const address_v4& v4) {
  const uint32_t a = v4.to_uint();
  struct Net { uint32_t net; int bits; };
  static const Net refused[] = {
      {0x00000000, 8},   // "this network", includes 0.0.0.0
      {0x0A000000, 8},   // private
      {0x64400000, 10},  // CGNAT
      {0x7F000000, 8},   // loopback
      {0xA9FE0000, 16},  // link-local, cloud metadata
      {0xAC100000, 12},  // private
      {0xC0000000, 24},  // IETF protocol assignments
      {0xC0000200, 24},  // documentation
      {0xC0586300, 24},  // 6to4 relay anycast (deprecated)
      {0xC0A80000, 16},  // private
      {0xC6120000, 15},  // benchmarking
      {0xC6336400, 24},  // documentation
      {0xCB007100, 24},  // documentation
      {0xE0000000, 4},   // multicast
      {0xF0000000, 4},   // reserved, includes broadcast
  };
  return std::none_of(std::begin(refused), std::end(refused),
                      [a](const Net& n) { return inNet(a, n.net, n.bits); });
}

address_v4 embeddedV4(const address_v6::bytes_type& b, int offset) {
  return address_v4(address_v4::bytes_type{b[offset], b[offset + 1], b[offset + 2], b[offset + 3]});
}

bool prefixIs(const address_v6::bytes_type& b, std::initializer_list<uint8_t> p, int bits) {
  int i = 0;
  for (uint8_t byte : p) {
    int take = std::min(8, bits - i * 8);
    if (take <= 0) break;
    uint8_t mask = uint8_t(0xFF << (8 - take));
    if ((b[i] & mask) != (byte & mask)) return false;
    ++i;
  }
  return true;
}

bool isPublicV6(const address_v6& v6) {
  const auto b = v6.to_bytes();
  if (v6.is_v4_mapped()) return false;  // never a legitimate DNS answer; may hide loopback
  // Only global unicast 2000::/3 is public at all.
  if ((b[0] & 0xE0) != 0x20) {
    // NAT64 (64:ff9b::/96) carries an IPv4 address; judge that one.
    if (prefixIs(b, {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}, 96)) return isPublicV4(embeddedV4(b, 12));
    return false;  // ::, ::1, ::/96 compat, fc00::/7, fe80::/10, fec0::/10, ff00::/8, 100::/64 …
  }
  if (prefixIs(b, {0x20, 0x01, 0x0d, 0xb8}, 32)) return false;  // documentation
  if (prefixIs(b, {0x20, 0x01, 0x00}, 23)) return false;        // IETF protocol assignments, Teredo
  if (prefixIs(b, {0x20, 0x02}, 16)) return isPublicV4(embeddedV4(b, 2));  // 6to4
  return true;
}

}  // namespace

bool isPublicAddress(const boost::asio::ip::address& a) {
  return a.is_v4() ? isPublicV4(a.to_v4()) : isPublicV6(a.to_v6());
}

bool AddressPolicy::permits(const boost::asio::ip::address& a) const {
  if (allowPrivate) return true;
  if (std::find(exempt.begin(), exempt.end(), a) != exempt.end()) return true;
  return isPublicAddress(a);
}

bool AddressPolicy::permits(const sockaddr* sa, socklen_t len) const {
  if (sa->sa_family == AF_INET && len >= socklen_t(sizeof(sockaddr_in))) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return permits(address_v4(ntohl(in->sin_addr.s_addr)));
  }
  if (sa->sa_family == AF_INET6 && len >= socklen_t(sizeof(sockaddr_in6))) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    address_v6::bytes_type bytes;
    std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
    return permits(address_v6(bytes, in6->sin6_scope_id));
  }
  return allowPrivate;  // unix sockets and the like: never for strangers
}

void PublicNames::remember(const std::string& host) {
  std::lock_guard lock(mutex_);
  // Full: later names go unremembered; the page keeps its own record of the sites it chose.
  if (names_.size() < max_) names_.insert(host);
}

bool PublicNames::seen(const std::string& host) const {
  std::lock_guard lock(mutex_);
  return names_.count(host) > 0;
}

}  // namespace orvix::service
