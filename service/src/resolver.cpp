#include "resolver.hpp"

#include <boost/asio/post.hpp>
#include <netdb.h>
#include <algorithm>
#include <memory>

namespace orvix::service {

Resolver::Resolver(boost::asio::io_context& loop, int threads) : loop_(loop), pool_(std::max(1, threads)) {}

Resolver::~Resolver() { stop(); }

void Resolver::stop() {
  pool_.stop();
  pool_.join();
}

void Resolver::resolve(const std::string& host, ResolveDone done) {
  boost::asio::post(pool_, [this, host, done = std::move(done)]() mutable {
    Addresses found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
      std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(res, freeaddrinfo);
      for (auto* ai = res; ai; ai = ai->ai_next) {
        boost::asio::ip::address a;
        if (ai->ai_family == AF_INET) {
          auto* in = reinterpret_cast<sockaddr_in*>(ai->ai_addr);
          a = boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
        } else if (ai->ai_family == AF_INET6) {
          auto* in6 = reinterpret_cast<sockaddr_in6*>(ai->ai_addr);
          boost::asio::ip::address_v6::bytes_type b;
          std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), b.begin());
          a = boost::asio::ip::address_v6(b, in6->sin6_scope_id);
        } else {
          continue;
        }
        if (std::find(found.begin(), found.end(), a) == found.end()) found.push_back(a);
      }
    }
    boost::asio::post(loop_, [done = std::move(done), found = std::move(found)]() mutable { done(std::move(found)); });
  });
}

void CachingResolver::resolve(const std::string& host, ResolveDone done) {
  const auto now = std::chrono::steady_clock::now();
  if (auto it = cache_.find(host); it != cache_.end()) {
    if (it->second.expires > now) return done(it->second.addresses);
    cache_.erase(it);
  }
  auto& queue = waiting_[host];
  queue.push_back(std::move(done));
  if (queue.size() > 1) return;  // the first caller's lookup answers everyone
  inner_(host, [this, host](Addresses found) {
    if (!found.empty()) {
      if (cache_.size() >= maxEntries_) cache_.clear();
      cache_[host] = Entry{found, std::chrono::steady_clock::now() + ttl_};
    }
    auto node = waiting_.extract(host);
    if (node.empty()) return;
    for (auto& d : node.mapped()) d(found);
  });
}

}  // namespace orvix::service
