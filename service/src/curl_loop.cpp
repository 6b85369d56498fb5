#include "curl_loop.hpp"

#include "platform/os.hpp"
#include "text.hpp"

#include <boost/asio/post.hpp>
#include <cctype>
#include <chrono>
#include <clocale>
#include <string_view>
#include <mutex>

namespace orvix::service {

namespace asio = boost::asio;

void curlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libcurl converts internationalised host names through libidn2 from the locale's
    // character set; under the plain C locale every non-ASCII host would fail.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (!ctype || std::string_view(ctype) == "C" || std::string_view(ctype) == "POSIX")
      std::setlocale(LC_CTYPE, "C.UTF-8");
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

struct CurlLoop::Transfer {
  struct EasyDeleter { void operator()(CURL* e) const { curl_easy_cleanup(e); } };
  struct ListDeleter { void operator()(curl_slist* l) const { curl_slist_free_all(l); } };
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::unique_ptr<curl_slist, ListDeleter> resolveTo;
  CurlLoop* owner = nullptr;
  CurlLoop::Id id = 0;
  std::unique_ptr<boost::asio::steady_timer> pauseTimer;
  size_t headerBytes = 0;
  HttpRequest req;
  HttpResponse res;
  char errbuf[CURL_ERROR_SIZE] = {};
};

// One socket libcurl asked us to watch. The descriptor is borrowed: closeSocket() or
// libcurl itself closes it.
struct CurlLoop::Watch {
  explicit Watch(asio::io_context& loop, curl_socket_t s) : sd(loop), fd(s) { os::adopt(sd, s); }
  os::SocketWatch sd;
  curl_socket_t fd;
  int want = 0;
  bool reading = false, writing = false, gone = false;
};


// More than a browser would accept; libcurl alone allows 100 KiB per line, without a total.
constexpr size_t kMaxHeaderBytes = 256 * 1024;

constexpr size_t kFirstShare = 256 * 1024;

// Body and header callbacks see the Transfer; they run inside curl_multi_socket_action.
static size_t writeBody(char* p, size_t size, size_t n, void* ud) {
  auto& t = *static_cast<CurlLoop::Transfer*>(ud);
  const size_t len = size * n;
  const size_t room = t.req.bodyCap - std::min(t.req.bodyCap, t.res.body.size());
  if (t.req.lease) {
    // Small pages take a small share; a page that outgrows it takes its whole cap at once,
    // so every transfer holding budget can finish and none waits on a half share.
    const size_t holds = t.res.body.size() + std::min(len, room);
    const size_t share = holds <= kFirstShare ? std::min(kFirstShare, t.req.bodyCap) : t.req.bodyCap;
    auto& lease = *t.req.lease;
    if (lease.bytes() < share && !lease.grow(share - lease.bytes())) {
      t.owner->paused(t, share - lease.bytes());
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this chunk and stops reading
    }
    // Grown as a string grows, but never past the charge: a small page allocates little,
    // and what is allocated is never more than what is charged.
    if (holds > t.res.body.capacity())
      t.res.body.reserve(std::min(share, std::max(holds, 2 * t.res.body.capacity())));
  }
  if (len > room) {
    t.res.body.append(p, room);
    t.res.truncated = true;
    return CURL_WRITEFUNC_ERROR;  // stop reading: the cap also bounds decompression
  }
  t.res.body.append(p, len);
  return len;
}

static size_t writeHeader(char* p, size_t size, size_t n, void* ud) {
  auto& t = *static_cast<CurlLoop::Transfer*>(ud);
  const size_t len = size * n;
  t.headerBytes += len;
  if (t.headerBytes > kMaxHeaderBytes) return 0;  // a flood of headers ends the transfer
  std::string line(p, len);
  if (line.rfind("HTTP/", 0) == 0) {  // a new response (after 1xx): start over
    t.res.headers.clear();
    return len;
  }
  auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return len;
  std::string name = text::lower(std::string_view(line).substr(0, colon));
  if (t.res.headers.size() < 500)
    t.res.headers.emplace_back(std::move(name), std::string(text::trim(std::string_view(line).substr(colon + 1))));
  return len;
}

curl_socket_t CurlLoop::openSocket(void* ud, curlsocktype purpose, curl_sockaddr* a) {
  auto& t = *static_cast<CurlLoop::Transfer*>(ud);
  if (purpose == CURLSOCKTYPE_IPCXN && t.req.mayConnect && !t.req.mayConnect(&a->addr, a->addrlen)) {
    t.res.refusedConnect = true;
    return CURL_SOCKET_BAD;
  }
  curl_socket_t fd = os::openSocket(a->family, a->socktype, a->protocol);
  if (fd != CURL_SOCKET_BAD) t.owner->ownedSockets_.insert(fd);
  return fd;
}

// Connections outlive transfers in libcurl's cache, so this gets the loop, not a Transfer.
int CurlLoop::closeSocket(void* self, curl_socket_t s) {
  auto& me = *static_cast<CurlLoop*>(self);
  if (auto it = me.watches_.find(s); it != me.watches_.end()) {
    it->second->gone = true;
    it->second->sd.release();  // cancels pending waits; the descriptor is closed below
    me.watches_.erase(it);
  }
  me.ownedSockets_.erase(s);
  return os::closeSocket(s);
}

CurlLoop::CurlLoop(asio::io_context& caller)
    : caller_(caller), keepRunning_(loop_.get_executor()), multi_(curl_multi_init()), timer_(loop_) {
  curlGlobalInit();
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlLoop::onSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlLoop::onTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 512L);
  thread_ = std::thread([this] {
    os::nameThread("transfers");
    loop_.run();
  });
}

CurlLoop::~CurlLoop() {
  keepRunning_.reset();
  loop_.stop();
  thread_.join();
  // The transfer thread has ended: what it owned is torn down here.
  for (auto& [easy, t] : transfers_) curl_multi_remove_handle(multi_, easy);
  transfers_.clear();
  for (CURL* e : idle_) curl_easy_cleanup(e);
  idle_.clear();
  curl_multi_cleanup(multi_);
  for (auto& [fd, w] : watches_) {
    w->gone = true;
    w->sd.release();
  }
}

CurlLoop::Id CurlLoop::start(HttpRequest req, Done done) {
  const Id id = ++nextId_;
  inbox_->pending.emplace(id, Inbox::Entry{std::move(done), asio::make_work_guard(caller_)});
  asio::post(loop_, [this, id, req = std::move(req)]() mutable { begin(id, std::move(req)); });
  return id;
}

void CurlLoop::cancel(Id id) {
  if (!inbox_->pending.erase(id)) return;
  asio::post(loop_, [this, id] { drop(id); });
}

// Hands the result over to the caller's loop, where it is wanted unless cancelled meanwhile.
void CurlLoop::deliver(Transfer& t) {
  auto res = std::make_shared<HttpResponse>(std::move(t.res));
  asio::post(caller_, [inbox = std::weak_ptr<Inbox>(inbox_), id = t.id, res] {
    auto box = inbox.lock();
    if (!box) return;
    auto it = box->pending.find(id);
    if (it == box->pending.end()) return;
    Done done = std::move(it->second.done);
    box->pending.erase(it);  // also lets the caller's loop end, once nothing else is pending
    done(std::move(*res));
  });
}

void CurlLoop::begin(Id id, HttpRequest req) {
  auto t = std::make_unique<Transfer>();
  t->owner = this;
  t->id = id;
  t->req = std::move(req);
  CURL* e = nullptr;
  if (!idle_.empty()) {  // a handle of an earlier transfer, already reset
    e = idle_.back();
    idle_.pop_back();
  } else {
    e = curl_easy_init();
  }
  t->easy.reset(e);
  const auto& r = t->req;
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // never through an environment proxy
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, r.connectTimeoutMs);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, r.timeoutMs));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf);
#ifdef _WIN32
  // Schannel counts a revocation server it cannot reach (antivirus HTTPS scanning, company
  // proxies) as a failed handshake; a check that cannot be made must not fail every site.
  curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &writeBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &writeHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlLoop::openSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, t.get());
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &CurlLoop::closeSocket);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
  if (r.acceptEncoding) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
  // A paused transfer keeps what libcurl decoded from its last read, up to a thousand
  // times the read for a gzip bomb; smaller reads keep that small.
  if (r.lease) curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 4096L);
  if (!r.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, r.userAgent.c_str());
  if (r.method == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (r.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
  }
  curl_slist* h = nullptr;
  for (const auto& line : r.headers) h = curl_slist_append(h, line.c_str());
  t->headers.reset(h);
  if (h) curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);
  if (!r.resolveTo.empty()) {
    t->resolveTo.reset(curl_slist_append(nullptr, r.resolveTo.c_str()));
    curl_easy_setopt(e, CURLOPT_RESOLVE, t->resolveTo.get());
  }
  transfers_.emplace(e, std::move(t));
  if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
    auto node = transfers_.extract(e);
    node.mapped()->res.code = CURLE_FAILED_INIT;
    deliver(*node.mapped());
    return;
  }
  ids_.emplace(id, e);
  // Start at once instead of one loop turn later: on a reused connection the request goes
  // out now. Safe here, since begin() runs as its own handler, never inside a libcurl callback.
  runNowPosted_ = false;
  act(CURL_SOCKET_TIMEOUT, 0);
}

std::unique_ptr<CurlLoop::Transfer> CurlLoop::detach(CURL* e) {
  auto node = transfers_.extract(e);
  if (node.empty()) return nullptr;
  curl_multi_remove_handle(multi_, e);
  ids_.erase(node.mapped()->id);
  paused_.erase(e);
  if (node.mapped()->pauseTimer) node.mapped()->pauseTimer->cancel();
  return std::move(node.mapped());
}

void CurlLoop::drop(Id id) {
  auto it = ids_.find(id);
  if (it == ids_.end()) return;  // ended already; its result finds nobody waiting
  detach(it->second);  // the easy handle goes with it: its connection is not reusable
}

// Inside the write callback: wait for room, but not for ever.
void CurlLoop::paused(Transfer& t, size_t need) {
  CURL* e = t.easy.get();
  if (!paused_.insert(e).second) return;
  if (!t.pauseTimer) t.pauseTimer = std::make_unique<asio::steady_timer>(loop_);
  t.pauseTimer->expires_after(std::chrono::milliseconds(t.req.budgetWaitMs));
  t.pauseTimer->async_wait([this, e, id = t.id](boost::system::error_code ec) {
    if (ec) return;  // resumed, or the transfer is gone
    auto it = ids_.find(id);
    if (it != ids_.end() && it->second == e && paused_.count(e)) giveUp(e);
  });
  if (resumeArmed_) return;
  resumeArmed_ = true;
  t.req.lease->budget().whenRoom(need, [this] { asio::post(loop_, [this] { resumePaused(); }); });
}

void CurlLoop::resumePaused() {
  resumeArmed_ = false;
  auto waiting = std::move(paused_);
  paused_.clear();
  for (CURL* e : waiting) {
    auto it = transfers_.find(e);
    if (it == transfers_.end()) continue;
    if (it->second->pauseTimer) it->second->pauseTimer->cancel();
    curl_easy_pause(e, CURLPAUSE_CONT);  // may hand the kept chunk over, or pause again
  }
  act(CURL_SOCKET_TIMEOUT, 0);
}

void CurlLoop::giveUp(CURL* e) {
  auto t = detach(e);
  if (!t) return;
  t->res.code = CURLE_WRITE_ERROR;
  t->res.overBudget = true;
  deliver(*t);
}

int CurlLoop::onSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
  auto& me = *static_cast<CurlLoop*>(self);
  auto it = me.watches_.find(s);
  if (what == CURL_POLL_REMOVE) {
    // Our own sockets stay registered while idle in the connection cache (saves two
    // epoll_ctl calls per reused connection); closeSocket() lets go of them.
    if (it != me.watches_.end() && me.ownedSockets_.count(s)) {
      it->second->want = 0;
      return 0;
    }
    if (it != me.watches_.end()) {
      it->second->gone = true;
      it->second->sd.release();  // cancels pending waits; libcurl closes the descriptor
      me.watches_.erase(it);
    }
    return 0;
  }
  if (it == me.watches_.end()) it = me.watches_.emplace(s, std::make_shared<Watch>(me.loop_, s)).first;
  it->second->want = what;
  me.arm(it->second);
  return 0;
}

// libcurl moves its timer on nearly every step, and each new earliest Asio timer costs a
// timerfd_settime call. A wake-up that comes too early is harmless (libcurl then names the
// real time-out again), so the timer is only moved when libcurl needs it sooner.
int CurlLoop::onTimer(CURLM*, long ms, void* self) {
  auto& me = *static_cast<CurlLoop*>(self);
  if (ms < 0) return 0;
  if (ms == 0) {
    if (me.runNowPosted_) return 0;
    me.runNowPosted_ = true;
    asio::post(me.loop_, [&me] {
      if (!me.runNowPosted_) return;  // start() already ran it
      me.runNowPosted_ = false;
      me.act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (me.timerPending_ && me.timer_.expiry() <= due) return 0;
  me.timer_.expires_at(due);
  me.timerPending_ = true;
  me.timer_.async_wait([&me](boost::system::error_code ec) {
    if (ec) return;  // replaced by a sooner one
    me.timerPending_ = false;
    me.act(CURL_SOCKET_TIMEOUT, 0);
  });
  return 0;
}

// Asio's epoll reactor is edge-triggered; libcurl expects level-triggered readiness.
// A zero-timeout poll before waiting catches data left unread by the previous action.
void CurlLoop::arm(const std::shared_ptr<Watch>& w) {
  if (w->gone) return;
  auto waitFor = [this, w](bool forRead) {
    bool& pending = forRead ? w->reading : w->writing;
    if (pending) return;
    pending = true;
    auto handler = [this, w, forRead](boost::system::error_code ec) {
      (forRead ? w->reading : w->writing) = false;
      if (ec || w->gone) return;
      const int flag = forRead ? CURL_POLL_IN : CURL_POLL_OUT;
      if (!(w->want & flag)) return;
      act(w->fd, forRead ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
      arm(w);
    };
    if (os::readyNow(w->fd, forRead)) {
      asio::post(loop_, [handler] { handler({}); });
    } else {
      w->sd.async_wait(forRead ? os::SocketWatch::wait_read : os::SocketWatch::wait_write,
                       handler);
    }
  };
  if (w->want & CURL_POLL_IN) waitFor(true);
  if (w->want & CURL_POLL_OUT) waitFor(false);
}

void CurlLoop::act(curl_socket_t s, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, s, events, &running);
  collectDone();
}

void CurlLoop::collectDone() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    CURL* e = m->easy_handle;
    CURLcode code = m->data.result;
    auto t = detach(e);
    if (!t) continue;
    auto& res = t->res;
    res.code = code;
    if (code == CURLE_WRITE_ERROR && res.truncated) res.code = CURLE_OK;  // our cap, not a failure
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &res.status);
    char* s = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &s) == CURLE_OK && s) res.effectiveUrl = s;
    s = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &s) == CURLE_OK && s) res.redirectUrl = s;
    curl_off_t firstByte = 0;
    curl_easy_getinfo(e, CURLINFO_STARTTRANSFER_TIME_T, &firstByte);
    res.firstByteMs = double(firstByte) / 1000.0;
    res.curlError = t->errbuf[0] ? t->errbuf : curl_easy_strerror(code);
    // The connection stays in the multi's cache for reuse; the handle is kept for the next
    // transfer, which saves allocating and initialising a new one.
    CURL* done = t->easy.release();
    if (idle_.size() < kIdleHandles) {
      curl_easy_reset(done);
      idle_.push_back(done);
    } else {
      curl_easy_cleanup(done);
    }
    deliver(*t);
  }
}

}  // namespace orvix::service
