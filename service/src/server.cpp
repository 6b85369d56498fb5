#include "server.hpp"

#include "platform/os.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <variant>

#include "budget.hpp"
#include "curl_loop.hpp"
#include "fetch.hpp"
#include "ecb_rate.hpp"
#include "gate.hpp"
#include "resolver.hpp"
#include "serp.hpp"
#include "text.hpp"

namespace orvix::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kBusy = "Der Dienst ist gerade ausgelastet. Bitte gleich noch einmal versuchen.";
// Pages up to this size are written into their reply on the loop: quicker than two thread hops.
constexpr size_t kInlineReply = 256 * 1024;

struct Reply {
  unsigned status = 200;
  std::string body;
  std::string action = "-";
  std::string host = "-";
  long upstream = 0;
  std::shared_ptr<void> hold;  // what the reply's bytes are charged to, until written
};

std::string dumpJson(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Reply jsonReply(unsigned status, const nlohmann::ordered_json& body, std::string action) {
  Reply r;
  r.status = status;
  r.body = dumpJson(body);
  r.action = std::move(action);
  return r;
}

Reply errorReply(unsigned status, const std::string& message, std::string action = "-") {
  nlohmann::ordered_json j;
  j["ok"] = false;
  j["error"] = message;
  return jsonReply(status, j, std::move(action));
}

// Compares without stopping at the first difference, so timing tells nothing about the secret.
bool sameSecret(std::string_view given, std::string_view secret) {
  unsigned char diff = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < given.size(); ++i) diff |= given[i] ^ secret[i % secret.size()];
  return diff == 0;
}

// Inside the desktop app, the web engine's helper processes must not inherit our sockets:
// they would keep the port open after the app has ended.
void closeOnExec(os::NativeSocket fd) { os::keepFromChildren(fd); }

std::string utcNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

const std::string* RequestTarget::param(const std::string& name) const {
  for (const auto& [k, v] : query)
    if (k == name) return &v;
  return nullptr;
}

RequestTarget splitTarget(std::string_view target) {
  RequestTarget out;
  target = target.substr(0, target.find('#'));
  size_t q = target.find('?');
  out.path = text::percentDecode(target.substr(0, q));
  if (q == std::string_view::npos) return out;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      out.query.emplace_back(text::percentDecode(pair.substr(0, eq)),
                             eq == std::string_view::npos ? std::string() : text::percentDecode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return out;
}

std::string baseAddress(const tcp::endpoint& ep) {
  auto a = ep.address();
  std::string host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
  return "http://" + host + ":" + std::to_string(ep.port());
}

struct Service::Impl {
  // One HTTP loop and what only its thread touches: its clients' sessions, its transfers,
  // its name lookups and its lines of the access log.
  struct Loop {
    Loop(asio::io_context& io, Impl& svc);
    asio::io_context& io;
    CurlLoop curl;
    Resolver resolver;
    ResolveFn lookup;   // the name server, or the tests' own resolver
    ResolveFn resolve;  // through the cache all loops share
    std::string logBuffer;
    bool logFlushPosted = false;
  };
  // The loops after the first run on threads of the service's own.
  struct Thread {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep{io.get_executor()};
    std::thread thread;
  };

  Impl(asio::io_context& l, Options o)
      : loop(l),
        opt(std::move(o)),
        acceptor(l),
        budget(opt.maxHeldBytes),
        hostCache(opt.nameCacheTtl),
        gate(opt.maxFetches, std::chrono::milliseconds(opt.queueWaitMs)),
        graceTimer(l),
        replyThreads(httpLoops(opt)) {
    fetchSettings.policy.allowPrivate = opt.allowPrivate;
    fetchSettings.policy.exempt = opt.exemptAddresses;
    fetchSettings.privateWhenChosen = opt.privateWhenChosen;
    if (opt.privateWhenChosen) fetchSettings.publicNames = &publicNames;
    fetchSettings.maxBody = opt.maxBody;
    fetchSettings.maxReply = opt.maxBody + (1u << 20);  // room for the headers and the escapes of short pages
    fetchSettings.budget = &budget;
    fetchSettings.budgetWaitMs = opt.queueWaitMs;
    fetchSettings.connectTimeoutMs = opt.connectTimeoutMs;
    fetchSettings.fetchTimeoutMs = opt.fetchTimeoutMs;
    loops.push_back(std::make_unique<Loop>(loop, *this));
    for (unsigned i = 1; i < httpLoops(opt); ++i) {
      threads.push_back(std::make_unique<Thread>());
      loops.push_back(std::make_unique<Loop>(threads.back()->io, *this));
    }
    usdRate.emplace(loops.front()->curl, opt.ecbUrl, opt.rateMaxAge);
    // Started once everything they use exists.
    for (size_t i = 0; i < threads.size(); ++i)
      threads[i]->thread = std::thread([t = threads[i].get(), name = "http-" + std::to_string(i + 1)] {
        os::nameThread(name.c_str());
        t->io.run();
      });
  }
  ~Impl() { stopThreads(); }

  void stopThreads() {
    for (auto& t : threads) {
      t->keep.reset();
      t->io.stop();
    }
    for (auto& t : threads)
      if (t->thread.joinable()) t->thread.join();
  }

  using Request = http::request<http::string_body>;
  bool admits(const Request& req, std::string_view path) const;
  // `abandon` is set to what ends the work early when the client goes away.
  void route(const Request& req, Loop& here, std::function<void(Reply)> reply, std::function<void()>& abandon);

  // The actions under /api/ranking, one row each: name, method, how it is let in, and what
  // checks its arguments and gives the job to run (or the reply that refuses the request).
  // A job starts its work on the request's loop and returns what ends it early, or nothing.
  enum class Admission { direct, gated };  // gated: waits for one of the outbound slots
  using Done = std::function<void(Reply)>;
  using Cancel = std::function<void()>;
  using Job = std::function<Cancel(Done)>;
  using Prepared = std::variant<Job, Reply>;
  struct Action {
    std::string_view name;
    http::verb method;
    Admission admission;
    Prepared (Impl::*prepare)(const Request&, const RequestTarget&, Loop&);
  };
  Prepared prepareFetch(const Request& req, const RequestTarget& target, Loop& here);
  Prepared prepareSerp(const Request& req, const RequestTarget& target, Loop& here);
  Prepared prepareRate(const Request& req, const RequestTarget& target, Loop& here);
  static constexpr Action kActions[] = {
      {"fetch", http::verb::get, Admission::gated, &Impl::prepareFetch},
      {"serp", http::verb::post, Admission::gated, &Impl::prepareSerp},
      // Mostly answered from its cache, so it takes none of the outbound slots.
      {"fx", http::verb::get, Admission::direct, &Impl::prepareRate},
  };
  void accept();
  void beginRequest() { ++active; }
  // Requests end on every loop; whichever sees the last one end during shutdown finishes.
  void endRequest() {
    if (--active == 0 && shuttingDown) finish();
  }
  void finish() {
    std::function<void()> f;
    {
      std::lock_guard lock(finishMutex);
      f = std::move(finished);
      finished = nullptr;
    }
    if (!f) return;
    asio::post(loop, [this, f = std::move(f)] {
      graceTimer.cancel();
      f();
    });
  }
  void log(Loop& here, const Reply& r, Clock::duration took) {
    if (!opt.accessLog) return;
    long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    std::string up = r.upstream ? " upstream=" + std::to_string(r.upstream) : "";
    char line[512];
    int n = std::snprintf(line, sizeof line, "%s %s %s %u%s %ldms\n", utcNow().c_str(), r.action.c_str(),
                          r.host.c_str(), r.status, up.c_str(), ms);
    here.logBuffer.append(line, size_t(std::clamp(n, 0, int(sizeof line) - 1)));
    // Lines finished in the same turn of the loop go out in one write.
    if (here.logFlushPosted) return;
    here.logFlushPosted = true;
    asio::post(here.io, [&here] {
      here.logFlushPosted = false;
      std::fwrite(here.logBuffer.data(), 1, here.logBuffer.size(), stderr);
      here.logBuffer.clear();
    });
  }

  asio::io_context& loop;  // the caller's: the first HTTP loop, the acceptor's and the shutdown's
  Options opt;
  std::string ownHost;  // "127.0.0.1:40123", the Host the app's requests name
  tcp::acceptor acceptor;
  size_t nextLoop = 0;  // the loop the next connection goes to, in turn
  ByteBudget budget;  // before the transfers: what they hold is given back to it as they end
  PublicNames publicNames;
  FetchSettings fetchSettings;
  // Before what waits on their timers, so those go while the loops still exist.
  std::vector<std::unique_ptr<Thread>> threads;
  CachingResolver hostCache;
  Gate gate;
  std::vector<std::unique_ptr<Loop>> loops;
  std::optional<EcbRate> usdRate;  // on the first loop, which owns its cache
  asio::steady_timer graceTimer;
  std::atomic<bool> shuttingDown{false};
  std::atomic<size_t> active{0};
  std::mutex finishMutex;
  std::function<void()> finished;
  // Last, so it is joined first: its jobs use the members above.
  asio::thread_pool replyThreads;
};

Service::Impl::Loop::Loop(asio::io_context& l, Impl& svc)
    : io(l), curl(l), resolver(l, svc.opt.dnsServers, std::min(svc.opt.fetchTimeoutMs, 5000L)) {
  lookup = svc.opt.resolve ? svc.opt.resolve
                           : ResolveFn([this](const std::string& host, ResolveDone done) {
                               resolver.resolve(host, std::move(done));
                             });
  resolve = [this, &svc](const std::string& host, ResolveDone done) {
    // localhost is this machine by definition; Windows' hosts file has no entry for it, and a
    // name server might answer with anything.
    if (host == "localhost" || host.ends_with(".localhost"))
      return done({asio::ip::make_address("127.0.0.1"), asio::ip::make_address("::1")});
    svc.hostCache.resolve(io, lookup, host, std::move(done));
  };
}

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket s, Service::Impl& svc, Service::Impl::Loop& loop)
      : stream_(std::move(s)), svc_(svc), loop_(loop) {}
  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(64 * 1024);
    stream_.expires_after(std::chrono::seconds(60));  // idle keep-alive connections go away
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec == http::error::body_limit || ec == http::error::header_limit) {
      req_ = {};
      req_.keep_alive(false);
      begin();
      write(errorReply(413, "Die Anfrage ist zu groß."));
      return;
    }
    if (ec) return close();
    req_ = parser_->release();
    begin();
    svc_.route(req_, loop_, [self = shared_from_this()](Reply r) { self->write(std::move(r)); }, abandon_);
    if (abandon_ && !replied_) watchClient();
  }

  // A client that closes its connection while we work has given up: end the work.
  // Data instead of the end (a pipelined request) is left for the next read.
  void watchClient() {
    // Weak: the watch must not keep a session alive that the service is letting go.
    stream_.socket().async_wait(tcp::socket::wait_read, [weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->replied_ || !self->abandon_) return;
      if (!os::peerClosed(self->stream_.socket().native_handle())) return;
      auto abandon = std::move(self->abandon_);
      self->abandon_ = nullptr;
      self->abandoned_ = true;  // a reply already on its way is dropped
      abandon();
      self->svc_.endRequest();
      self->close();
    });
  }

  void begin() {
    replied_ = false;
    started_ = Clock::now();
    stream_.expires_never();  // a fetch may legitimately take its full time-out
    svc_.beginRequest();
  }

  void write(Reply r) {
    if (abandoned_) return;
    replied_ = true;
    abandon_ = nullptr;
    beast::error_code ignored;
    stream_.socket().cancel(ignored);  // the client watch
    hold_ = std::move(r.hold);
    svc_.log(loop_, r, Clock::now() - started_);
    res_ = {};
    res_.version(11);
    res_.result(r.status);
    res_.set(http::field::content_type, "application/json; charset=utf-8");
    res_.set(http::field::cache_control, "no-store");
    res_.keep_alive(req_.keep_alive() && !svc_.shuttingDown);
    res_.body() = std::move(r.body);
    res_.prepare_payload();
    stream_.expires_after(std::chrono::seconds(30));
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->onWrite(ec);
    });
  }

  void onWrite(beast::error_code ec) {
    const bool keep = res_.keep_alive();
    res_ = {};
    hold_.reset();
    svc_.endRequest();
    if (ec || !keep) return close();
    read();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  Service::Impl& svc_;
  Service::Impl::Loop& loop_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Service::Impl::Request req_;
  http::response<http::string_body> res_;
  Clock::time_point started_;
  std::function<void()> abandon_;
  bool replied_ = false, abandoned_ = false;
  std::shared_ptr<void> hold_;
};

}  // namespace

// With a secret (the service inside the app), any web page in the user's browser can still
// reach the loopback port, by a cross-site request or after rebinding its own name to
// 127.0.0.1; it knows neither the secret nor sends our address as Host. /healthz tells
// nothing and fetches nothing, so it needs only the Host.
bool Service::Impl::admits(const Request& req, std::string_view path) const {
  if (opt.secret.empty()) return true;
  auto host = req[http::field::host];
  if (std::string_view(host.data(), host.size()) != ownHost) return false;
  if (path == "/healthz") return true;
  auto key = req[kSecretHeader];
  return sameSecret(std::string_view(key.data(), key.size()), opt.secret);
}

void Service::Impl::route(const Request& req, Loop& here, std::function<void(Reply)> reply,
                          std::function<void()>& abandon) {
  const auto target = splitTarget(std::string_view(req.target().data(), req.target().size()));
  const auto method = req.method();
  if (!admits(req, target.path)) return reply(errorReply(403, "Nicht erlaubt.", "denied"));
  if (target.path == "/healthz") {
    if (method != http::verb::get && method != http::verb::head)
      return reply(errorReply(400, "Falsche Methode: /healthz erwartet GET.", "healthz"));
    nlohmann::ordered_json j;
    j["ok"] = true;
    return reply(jsonReply(200, j, "healthz"));
  }
  if (target.path != "/api/ranking") return reply(errorReply(404, "Unbekannter Pfad."));
  if (auto origin = req.find(http::field::origin); origin != req.end()) {
    const auto& list = opt.allowedOrigins;
    const std::string named(origin->value().data(), origin->value().size());
    if (std::find(list.begin(), list.end(), named) == list.end())
      return reply(errorReply(403, "Anfragen fremder Webseiten werden nicht angenommen."));
  }
  const std::string* action = target.param("a");
  if (!action || action->empty()) return reply(errorReply(400, "Die Aktion fehlt (a=fetch, serp oder fx)."));

  const Action* row = nullptr;
  for (const Action& r : kActions)
    if (r.name == *action) row = &r;
  if (!row) return reply(errorReply(400, "Unbekannte Aktion.", "?"));
  const std::string name(row->name);
  if (method != row->method)
    return reply(errorReply(400, "Falsche Methode: " + name + " erwartet " + std::string(http::to_string(row->method)) + ".", name));
  Prepared prepared = (this->*row->prepare)(req, target, here);
  if (auto* refused = std::get_if<Reply>(&prepared)) return reply(std::move(*refused));
  Job job = std::move(std::get<Job>(prepared));
  // What the client's leaving ends: the wait for a slot, or the work itself. The call owns its
  // slot, so whichever ends it first (the answer or the client leaving) gives the slot back.
  struct Call {
    bool gone = false;
    Gate::Slot slot;
    Cancel cancel;
  };
  auto call = std::make_shared<Call>();
  abandon = [call] {
    call->gone = true;
    if (auto cancel = std::move(call->cancel)) cancel();
    call->slot.reset();
  };
  if (row->admission == Admission::direct) {
    call->cancel = job(std::move(reply));
    return;
  }
  gate.enter(here.io, [name, call, job = std::move(job), reply = std::move(reply)](Gate::Slot slot) {
    if (call->gone) return;  // the slot goes back as it leaves this scope
    if (!slot) return reply(errorReply(503, kBusy, name));
    call->slot = std::move(slot);
    Cancel cancel = job([call, reply](Reply r) {
      call->cancel = nullptr;
      call->slot.reset();
      reply(std::move(r));
    });
    if (call->slot && cancel) call->cancel = std::move(cancel);
  });
}

Service::Impl::Prepared Service::Impl::prepareFetch(const Request&, const RequestTarget& target, Loop& here) {
  const std::string* u = target.param("u");
  if (!u || u->empty()) return errorReply(400, "Die Zieladresse fehlt (u).", "fetch");
  const std::string* src = target.param("src");
  const bool chosen = src && *src == "user";
  FetchMode mode;
  const std::string* m = target.param("m");
  mode.head = m && *m == "head";
  const std::string* follow = target.param("follow");
  mode.follow = !(follow && *follow == "0");
  return Job([this, &here, url = *u, chosen, mode](Done done) -> Cancel {
    return fetchPage(here.io, here.curl, here.resolve, fetchSettings, url, chosen, [this, &here, done = std::move(done)](FetchOutcome o) {
      if (o.busy) return done(errorReply(503, kBusy, "fetch"));
      auto outcome = std::make_shared<FetchOutcome>(std::move(o));
      auto answer = [outcome](std::string text, const Done& done) {
        Reply r;
        r.body = std::move(text);
        if (outcome->lease) outcome->lease->settle(r.body.size());
        r.hold = std::move(outcome->lease);
        r.action = "fetch";
        r.host = outcome->host.empty() ? "-" : outcome->host;
        r.upstream = outcome->status;
        done(std::move(r));
      };
      if (outcome->body.size() <= kInlineReply) return answer(replyText(*outcome, fetchSettings.maxReply), done);
      // Decoding and escaping several MiB would stall every other request on the loop. Everything
      // the job holds is handed back to the loop, so sessions and leases end there.
      asio::post(replyThreads, [this, &here, outcome, answer = std::move(answer), done]() mutable {
        auto text = std::make_shared<std::string>(replyText(*outcome, fetchSettings.maxReply));
        std::string().swap(outcome->body);
        asio::post(here.io, [answer = std::move(answer), text = std::move(text), done = std::move(done)] {
          answer(std::move(*text), done);
        });
        outcome.reset();
      });
    }, mode);
  });
}

Service::Impl::Prepared Service::Impl::prepareSerp(const Request& req, const RequestTarget&, Loop& here) {
  return Job([this, &here, body = req.body()](Done done) -> Cancel {
    searchSerp(here.curl, opt.serperUrl, body, [done = std::move(done)](ActionReply a) {
      Reply r = jsonReply(a.status, a.body, "serp");
      r.upstream = a.upstream;
      done(std::move(r));
    });
    return nullptr;
  });
}

Service::Impl::Prepared Service::Impl::prepareRate(const Request&, const RequestTarget&, Loop& here) {
  return Job([this, &here](Done done) -> Cancel {
    // The rate and its cache belong to the first loop: other loops ask there and get the answer back.
    const bool own = &here.io == &loop;
    auto ask = [this, &here, own, done = std::move(done)] {
      usdRate->get([&here, own, done](ActionReply a) {
        Reply r = jsonReply(a.status, a.body, "fx");
        if (own) return done(std::move(r));
        asio::post(here.io, [done, r = std::move(r)]() mutable { done(std::move(r)); });
      });
    };
    if (own) ask();
    else asio::post(loop, std::move(ask));
    return nullptr;
  });
}

// One acceptor hands the connections to the loops in turn: an even share for each, whatever
// the kernel's hash of the clients' ports would do, and one socket to close on shutdown.
void Service::Impl::accept() {
  Loop& next = *loops[nextLoop];
  nextLoop = (nextLoop + 1) % loops.size();
  acceptor.async_accept(next.io, [this, &next](beast::error_code ec, tcp::socket s) {
    if (!acceptor.is_open()) return;
    if (!ec) {
      beast::error_code ignored;
      closeOnExec(s.native_handle());
      s.set_option(tcp::no_delay(true), ignored);
      if (&next.io == &loop)
        std::make_shared<Session>(std::move(s), *this, next)->start();
      else
        asio::post(next.io, [this, &next, s = std::move(s)]() mutable {
          std::make_shared<Session>(std::move(s), *this, next)->start();
        });
    }
    accept();
  });
}

Service::Service(asio::io_context& loop, Options opt) : impl_(std::make_shared<Impl>(loop, std::move(opt))) {}

Service::~Service() {
  beast::error_code ignored;
  impl_->acceptor.close(ignored);
  impl_->stopThreads();
  for (auto& l : impl_->loops) {
    l->resolver.stop();
    // Lines whose write was still waiting for a turn of a loop that has stopped.
    std::fwrite(l->logBuffer.data(), 1, l->logBuffer.size(), stderr);
    l->logBuffer.clear();
  }
}

tcp::endpoint Service::listen() {
  auto& a = impl_->acceptor;
  beast::error_code ec;
  auto address = asio::ip::make_address(impl_->opt.listen, ec);
  if (ec) throw std::runtime_error("invalid listen address: " + impl_->opt.listen);
  tcp::endpoint ep(address, static_cast<unsigned short>(impl_->opt.port));
  a.open(ep.protocol(), ec);
  if (!ec) closeOnExec(a.native_handle());
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + baseAddress(ep) + ": " + ec.message());
  impl_->accept();
  auto bound = a.local_endpoint();
  impl_->ownHost = baseAddress(bound).substr(7);  // without "http://"
  return bound;
}

void Service::shutdown(std::function<void()> finished) {
  auto& i = *impl_;
  if (i.shuttingDown) return;
  {
    std::lock_guard lock(i.finishMutex);
    i.finished = std::move(finished);
  }
  // After `finished` is in place: a request ending on another loop from now on may finish.
  i.shuttingDown = true;
  beast::error_code ignored;
  i.acceptor.close(ignored);
  if (i.active == 0) return i.finish();
  i.graceTimer.expires_after(i.opt.shutdownGrace);
  i.graceTimer.async_wait([&i](beast::error_code ec) {
    if (!ec) i.finish();
  });
}

}  // namespace orvix::service
