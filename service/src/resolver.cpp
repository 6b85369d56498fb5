/*
 * Runs c-ares name lookups on one Asio loop and puts a shared cache in front of the loops. c-ares
 * names the sockets it wants watched through onSocketState; each becomes a Watch whose readiness
 * waits call process, which feeds ares_process_fd and re-arms the timer that scheduleTimer derives
 * from ares_timeout, so retries and timeouts run even when no socket moves. Every answer is posted
 * to the loop that asked. CachingResolver merges concurrent lookups of one host under its lock.
 */
#include "resolver.hpp"

#include "platform/os.hpp"

#include <boost/asio/post.hpp>
#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace orvix::service {

namespace asio = boost::asio;

// One socket c-ares asked us to watch; the descriptor stays c-ares' own.
struct Resolver::Watch {
  Watch(asio::io_context& loop, ares_socket_t s) : sd(loop), fd(s) { os::adopt(sd, s); }
  os::SocketWatch sd;
  ares_socket_t fd;
  bool wantRead = false, wantWrite = false;
  // gone marks a watch that c-ares dropped or stop() released; handlers still holding the
  // shared_ptr check it before touching the channel. reading and writing allow one outstanding
  // wait per direction.
  bool reading = false, writing = false, gone = false;
};

namespace {

// Allocated in resolve() and owned by c-ares until the completion callback wraps it in a
// unique_ptr, so it is deleted exactly once.
struct Query {
  Resolver* owner;
  asio::io_context* loop;
  ResolveDone done;
};

// Keeps IPv4 and IPv6 nodes in the order c-ares gives them and drops repeats by linear search, so
// an address listed twice appears once; a null result gives an empty list.
Addresses addressesOf(const ares_addrinfo* res) {
  Addresses found;
  for (auto* n = res ? res->nodes : nullptr; n; n = n->ai_next) {
    asio::ip::address a;
    if (n->ai_family == AF_INET) {
      auto* in = reinterpret_cast<const sockaddr_in*>(n->ai_addr);
      a = asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
    } else if (n->ai_family == AF_INET6) {
      auto* in6 = reinterpret_cast<const sockaddr_in6*>(n->ai_addr);
      asio::ip::address_v6::bytes_type b;
      std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), b.begin());
      a = asio::ip::address_v6(b, in6->sin6_scope_id);
    } else {
      continue;
    }
    if (std::find(found.begin(), found.end(), a) == found.end()) found.push_back(a);
  }
  return found;
}

}  // namespace

Resolver::Resolver(asio::io_context& loop, const std::string& servers, long timeoutMs) : loop_(loop), timer_(loop) {
  static std::once_flag once;
  // Several loops each build a Resolver; the library is initialised once per process.
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  ares_options o{};
  o.sock_state_cb = &Resolver::onSocketState;
  o.sock_state_cb_data = this;
  // With the default 2500 ms this is 1250 ms per try over two tries; 150 ms would still give 100
  // ms per try.
  o.timeout = int(std::max(100L, timeoutMs / 2));  // per try; two tries
  o.tries = 2;
  if (ares_init_options(&channel_, &o, ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS)
    throw std::runtime_error("cannot start the name resolver (c-ares)");
  // The destructor does not run for a throwing constructor, so the channel is destroyed here.
  if (!servers.empty() && ares_set_servers_ports_csv(channel_, servers.c_str()) != ARES_SUCCESS) {
    ares_destroy(channel_);
    throw std::runtime_error("invalid DNS servers: " + servers);
  }
}

Resolver::~Resolver() { stop(); }

void Resolver::stop() {
  if (!channel_) return;
  timer_.cancel();
  ares_channel c = channel_;
  // The watches are released only after this, so Asio never closes descriptors that c-ares has
  // already closed; gone makes pending handlers return.
  ares_destroy(c);  // answers every open query with ARES_EDESTRUCTION, then closes its sockets
  channel_ = nullptr;
  for (auto& [fd, w] : watches_) {
    w->gone = true;
    w->sd.release();
  }
  watches_.clear();
}

void Resolver::resolve(const std::string& host, ResolveDone done) {
  if (!channel_) {
    // After stop() the answer is an empty Lookup, still posted, never run inline.
    asio::post(loop_, [done = std::move(done)] { done({}); });
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = ARES_AI_NOSORT;
  auto* q = new Query{this, &loop_, std::move(done)};
  ares_getaddrinfo(
      channel_, host.c_str(), nullptr, &hints,
      [](void* arg, int status, int, ares_addrinfo* res) {
        std::unique_ptr<Query> q(static_cast<Query*>(arg));
        // Any other status, including ARES_EDESTRUCTION from stop(), becomes an empty Lookup with
        // nameUnknown false.
        Lookup found = status == ARES_SUCCESS ? Lookup(addressesOf(res))
                       : status == ARES_ENOTFOUND || status == ARES_ENONAME ? Lookup::noSuchName()
                                                                             : Lookup();
        if (res) ares_freeaddrinfo(res);
        // Never answer from inside c-ares: the caller may start the next lookup at once.
        asio::post(*q->loop, [done = std::move(q->done), found = std::move(found)]() mutable { done(std::move(found)); });
      },
      q);
  // Arms the first timeout at once, before any socket has turned ready.
  scheduleTimer();
}

void Resolver::onSocketState(void* self, ares_socket_t s, int readable, int writable) {
  auto& me = *static_cast<Resolver*>(self);
  auto it = me.watches_.find(s);
  // Both zero means c-ares is done with the socket; release() detaches it without closing it.
  if (!readable && !writable) {
    if (it != me.watches_.end()) {
      it->second->gone = true;
      it->second->sd.release();  // c-ares closes the descriptor itself
      me.watches_.erase(it);
    }
    return;
  }
  if (it == me.watches_.end()) it = me.watches_.emplace(s, std::make_shared<Watch>(me.loop_, s)).first;
  it->second->wantRead = readable;
  it->second->wantWrite = writable;
  me.arm(it->second);
}

// As in the curl loop: the reactor is edge-triggered, so look before waiting.
void Resolver::arm(const std::shared_ptr<Watch>& w) {
  auto waitFor = [this, w](bool forRead) {
    bool& pending = forRead ? w->reading : w->writing;
    if (pending || w->gone) return;
    pending = true;
    auto handler = [this, w, forRead](boost::system::error_code ec) {
      (forRead ? w->reading : w->writing) = false;
      if (ec || w->gone || !channel_) return;
      // c-ares may have stopped wanting this direction since the wait was armed.
      if (!(forRead ? w->wantRead : w->wantWrite)) return;
      process(forRead ? w->fd : ARES_SOCKET_BAD, forRead ? ARES_SOCKET_BAD : w->fd);
      arm(w);
    };
    // Already ready is posted rather than awaited, and never run inline, so the handler does not
    // run inside the c-ares callback that called arm().
    if (os::readyNow(w->fd, forRead))
      asio::post(loop_, [handler] { handler({}); });
    else
      w->sd.async_wait(forRead ? os::SocketWatch::wait_read : os::SocketWatch::wait_write,
                       handler);
  };
  if (w->wantRead) waitFor(true);
  if (w->wantWrite) waitFor(false);
}

void Resolver::process(ares_socket_t readable, ares_socket_t writable) {
  ares_process_fd(channel_, readable, writable);
  scheduleTimer();
}

void Resolver::scheduleTimer() {
  if (!channel_) return;
  timeval tv{};
  // A false result means no query is pending, so no timer is needed.
  if (!ares_timeout(channel_, nullptr, &tv)) {
    timer_.cancel();
    return;
  }
  // For example, tv of {1, 250000} waits 1.25 s.
  timer_.expires_after(std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec));
  timer_.async_wait([this](boost::system::error_code ec) {
    if (ec || !channel_) return;
    // With no socket given, c-ares only handles tries whose time has run out.
    process(ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  });
}

void CachingResolver::resolve(asio::io_context& here, const ResolveFn& lookup, const std::string& host,
                              ResolveDone done) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::unique_lock lock(mutex_);
    // Expired entries are removed only when their host is asked for again.
    if (auto it = cache_.find(host); it != cache_.end()) {
      if (it->second.expires > now) {
        Lookup found(it->second.addresses);
        lock.unlock();
        // Unlocks first, so done may start another resolve without deadlocking.
        return done(std::move(found));
      }
      cache_.erase(it);
    }
    auto& queue = waiting_[host];
    queue.push_back(Waiter{&here, std::move(done)});
    // Later callers for the same host only queue; the first caller's lookup answers all of them.
    if (queue.size() > 1) return;  // the first caller's lookup answers everyone
  }
  // lookup answers on `here`, so waiters from `here` are called directly and the rest are posted
  // to their own loops.
  lookup(host, [this, host, &here](Lookup found) {
    std::vector<Waiter> answer;
    {
      std::lock_guard lock(mutex_);
      if (!found.found.empty()) {
        // A full cache is emptied entirely: with 10000 entries, the next new host clears it first.
        if (cache_.size() >= maxEntries_) cache_.clear();
        cache_[host] = Entry{found.found, std::chrono::steady_clock::now() + ttl_};
      }
      // The waiters are taken out under the lock and called after it, so a done that asks for the
      // same host starts a fresh lookup.
      auto node = waiting_.extract(host);
      if (!node.empty()) answer = std::move(node.mapped());
    }
    for (auto& w : answer) {
      if (w.loop == &here) {
        w.done(found);
        continue;
      }
      asio::post(*w.loop, [done = std::move(w.done), found] { done(found); });
    }
  });
}

}  // namespace orvix::service
