// Benchmark helpers for the companion service, driven by bench/service/run:
//   load   --url U --connections N --seconds S   keep-alive load, prints rps and latencies
//   burst  --url U --count N                     N requests at once, prints wall time
//   latency --url U --n N [--fresh]              sequential requests with libcurl, median
//   slow-origin --port P --delay-ms D            answers every request after D ms
//   shared [--rounds N]                          the state all HTTP loops share: a lock against one owner
// Output lines are "key value" pairs so the script can pick them up.
#include <utility>  // Boost 1.74's asio.hpp needs std::exchange declared first
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gate.hpp"
#include "resolver.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Url {
  std::string host, port, target;
};

Url splitUrl(const std::string& u) {
  // http://host:port/target only; the benchmarks stay on loopback.
  auto rest = u.substr(u.find("://") + 3);
  auto slash = rest.find('/');
  auto hostPort = rest.substr(0, slash);
  auto colon = hostPort.rfind(':');
  return {hostPort.substr(0, colon), hostPort.substr(colon + 1), slash == std::string::npos ? "/" : rest.substr(slash)};
}

std::map<std::string, std::string> args(int argc, char** argv) {
  std::map<std::string, std::string> a;
  for (int i = 2; i < argc; ++i) {
    std::string k = argv[i];
    if (k.rfind("--", 0) != 0) continue;
    a[k.substr(2)] = (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) ? argv[++i] : "1";
  }
  return a;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// One keep-alive client connection that sends requests back to back until the deadline.
struct Client : std::enable_shared_from_this<Client> {
  Client(asio::io_context& io, const Url& u, tcp::endpoint ep, Clock::time_point end, std::vector<double>& lat,
         long& ok, long& bad)
      : stream(io), url(u), endpoint(ep), deadline(end), latencies(lat), good(ok), errors(bad) {}
  beast::tcp_stream stream;
  Url url;
  tcp::endpoint endpoint;
  Clock::time_point deadline, sent;
  std::vector<double>& latencies;
  long& good;
  long& errors;
  beast::flat_buffer buf;
  http::request<http::empty_body> req;
  std::unique_ptr<http::response_parser<http::string_body>> parser;

  void start() {
    stream.async_connect(endpoint, [self = shared_from_this()](beast::error_code ec) {
      if (ec) {
        ++self->errors;
        return;
      }
      self->send();
    });
  }
  void send() {
    if (Clock::now() >= deadline) return;
    req = {http::verb::get, url.target, 11};
    req.set(http::field::host, url.host + ":" + url.port);
    req.keep_alive(true);
    sent = Clock::now();
    http::async_write(stream, req, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->restart();
      self->parser = std::make_unique<http::response_parser<http::string_body>>();
      self->parser->body_limit(64u << 20);
      http::async_read(self->stream, self->buf, *self->parser, [self](beast::error_code ec, size_t) {
        if (ec) return self->restart();
        auto& res = self->parser->get();
        if (Clock::now() <= self->deadline) {
          self->latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - self->sent).count());
          (res.result_int() == 200 ? self->good : self->errors)++;
        }
        if (!res.keep_alive()) return self->reconnect();  // the server's keep-alive limit, no error
        self->send();
      });
    });
  }
  void restart() {
    ++errors;
    reconnect();
  }
  void reconnect() {
    beast::error_code ignored;
    stream.socket().close(ignored);
    buf.clear();
    if (Clock::now() < deadline) start();
  }
};

int load(std::map<std::string, std::string> a) {
  Url u = splitUrl(a["url"]);
  int conns = std::stoi(a.count("connections") ? a["connections"] : "64");
  double seconds = std::stod(a.count("seconds") ? a["seconds"] : "10");
  asio::io_context io(1);
  tcp::endpoint ep(asio::ip::make_address(u.host), static_cast<unsigned short>(std::stoi(u.port)));
  auto start = Clock::now();
  auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<double> lat;
  lat.reserve(1 << 20);
  long good = 0, errors = 0;
  for (int i = 0; i < conns; ++i) std::make_shared<Client>(io, u, ep, end, lat, good, errors)->start();
  asio::steady_timer stop(io, end + std::chrono::milliseconds(200));
  stop.async_wait([&](beast::error_code) { io.stop(); });
  io.run();
  double took = std::chrono::duration<double>(end - start).count();
  std::printf("requests %ld\nerrors %ld\nrps %.0f\np50_ms %.3f\np99_ms %.3f\n", good, errors, double(good) / took,
              percentile(lat, 0.5), percentile(lat, 0.99));
  return 0;
}

// Opens `count` connections at once, each sends one request; reports when the last answered.
int burst(std::map<std::string, std::string> a) {
  Url u = splitUrl(a["url"]);
  int count = std::stoi(a.count("count") ? a["count"] : "1000");
  asio::io_context io(1);
  tcp::endpoint ep(asio::ip::make_address(u.host), static_cast<unsigned short>(std::stoi(u.port)));
  long good = 0, errors = 0;
  std::vector<double> lat;
  auto start = Clock::now();
  Clock::time_point last = start;
  struct One : std::enable_shared_from_this<One> {
    explicit One(asio::io_context& io) : stream(io) {}
    beast::tcp_stream stream;
    beast::flat_buffer buf;
    http::request<http::empty_body> req;
    http::response<http::string_body> res;
  };
  for (int i = 0; i < count; ++i) {
    auto o = std::make_shared<One>(io);
    o->stream.async_connect(ep, [&, o](beast::error_code ec) {
      if (ec) return void(++errors);
      o->req = {http::verb::get, u.target, 11};
      o->req.set(http::field::host, u.host);
      http::async_write(o->stream, o->req, [&, o](beast::error_code ec, size_t) {
        if (ec) return void(++errors);
        http::async_read(o->stream, o->buf, o->res, [&, o](beast::error_code ec, size_t) {
          last = Clock::now();
          lat.push_back(std::chrono::duration<double, std::milli>(last - start).count());
          if (ec || o->res.result_int() != 200 || o->res.body().find("\"ok\":true") == std::string::npos) ++errors;
          else ++good;
        });
      });
    });
  }
  io.run();
  std::printf("ok %ld\nerrors %ld\nwall_ms %.0f\np50_ms %.0f\n", good, errors,
              std::chrono::duration<double, std::milli>(last - start).count(), percentile(lat, 0.5));
  return 0;
}

size_t discard(char*, size_t s, size_t n, void*) { return s * n; }

// Sequential GETs with libcurl: one reused handle (keep-alive) or a fresh one each time.
int latency(std::map<std::string, std::string> a) {
  int n = std::stoi(a.count("n") ? a["n"] : "300");
  bool fresh = a.count("fresh") > 0;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<double> lat;
  CURL* e = nullptr;
  for (int i = 0; i < n + 10; ++i) {
    if (!e || fresh) {
      if (e) curl_easy_cleanup(e);
      e = curl_easy_init();
      curl_easy_setopt(e, CURLOPT_URL, a["url"].c_str());
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard);
      curl_easy_setopt(e, CURLOPT_PROXY, "");
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    }
    auto t = Clock::now();
    CURLcode rc = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK || status != 200) {
      std::fprintf(stderr, "request failed: %s %ld\n", curl_easy_strerror(rc), status);
      return 1;
    }
    if (i >= 10) lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());  // 10 warm-ups
  }
  curl_easy_cleanup(e);
  std::printf("median_ms %.3f\np90_ms %.3f\n", percentile(lat, 0.5), percentile(lat, 0.9));
  return 0;
}

int slowOrigin(std::map<std::string, std::string> a) {
  asio::io_context io(1);
  int delay = std::stoi(a.count("delay-ms") ? a["delay-ms"] : "1000");
  tcp::acceptor acc(io, {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(a["port"]))});
  acc.listen(4096);
  std::string page = "<!doctype html><html><head><title>Langsam</title></head><body>" + std::string(2000, 'x') +
                     "</body></html>";
  struct Conn : std::enable_shared_from_this<Conn> {
    Conn(tcp::socket s, int d, const std::string& p) : sock(std::move(s)), timer(sock.get_executor()), delay(d), page(p) {}
    tcp::socket sock;
    asio::steady_timer timer;
    int delay;
    const std::string& page;
    beast::flat_buffer buf;
    http::request<http::empty_body> req;
    http::response<http::string_body> res;
    void read() {
      req = {};
      http::async_read(sock, buf, req, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return;
        self->timer.expires_after(std::chrono::milliseconds(self->delay));
        self->timer.async_wait([self](beast::error_code) {
          self->res = {http::status::ok, 11};
          self->res.set(http::field::content_type, "text/html; charset=utf-8");
          self->res.body() = self->page;
          self->res.keep_alive(self->req.keep_alive());
          self->res.prepare_payload();
          http::async_write(self->sock, self->res, [self](beast::error_code ec, size_t) {
            if (!ec && self->res.keep_alive()) self->read();
          });
        });
      });
    }
  };
  std::function<void()> accept = [&] {
    acc.async_accept([&](beast::error_code ec, tcp::socket s) {
      if (!ec) std::make_shared<Conn>(std::move(s), delay, page)->read();
      accept();
    });
  };
  accept();
  std::printf("listening %d\n", int(acc.local_endpoint().port()));
  std::fflush(stdout);
  io.run();
  return 0;
}

// The admission gate and the name cache are used by every HTTP loop. Either a lock guards
// them, or one thread owns them and every loop asks it by message (a post there and back).
// Both measured with every core asking at once: nanoseconds per admission (enter + release)
// and per cached name.
int shared(std::map<std::string, std::string> a) {
  const int rounds = std::stoi(a.count("rounds") ? a["rounds"] : "200000");
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Runs `body(round)` `rounds` times on each of `threads` threads, each with a loop of its own.
  // The loops outlive every thread: another thread may still post an answer to one whose
  // thread has finished its rounds (a name the two looked up at once).
  auto perOperationNs = [&](int n, auto body) {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (unsigned t = 0; t < threads; ++t) loops.push_back(std::make_unique<asio::io_context>(1));
    std::vector<std::thread> ts;
    const auto t0 = Clock::now();
    for (unsigned t = 0; t < threads; ++t)
      ts.emplace_back([&, here = loops[t].get()] {
        for (int i = 0; i < n; ++i) body(*here);
      });
    for (auto& t : ts) t.join();
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(n);
  };

  orvix::service::Gate gate(1024, std::chrono::milliseconds(2000));
  const double lockNs = perOperationNs(rounds, [&](asio::io_context& here) {
    // The slot goes back as the callback returns: one enter and one release.
    gate.enter(here, [](orvix::service::Gate::Slot) {});
  });

  asio::io_context owner(1);
  auto keep = asio::make_work_guard(owner);
  std::thread ownerThread([&] { owner.run(); });
  size_t busy = 0;  // the owner's alone
  const double ownerNs = perOperationNs(std::max(1, rounds / 20), [&](asio::io_context& here) {
    asio::post(owner, [&busy, back = &here] {
      ++busy;
      asio::post(*back, [] {});
    });
    here.restart();
    // Without work of its own the loop would return at once, before the owner's answer.
    auto answer = asio::make_work_guard(here);
    here.run_one();  // admitted: the request may go on
    asio::post(owner, [&] { --busy; });
  });
  keep.reset();
  ownerThread.join();

  orvix::service::CachingResolver cache(std::chrono::seconds(600));
  const orvix::service::ResolveFn lookup = [](const std::string&, orvix::service::ResolveDone done) {
    done({asio::ip::make_address("127.0.0.1")});
  };
  const double cacheNs = perOperationNs(rounds, [&](asio::io_context& here) {
    cache.resolve(here, lookup, "www.example.test", [](orvix::service::Lookup) {});
  });

  std::printf("threads %u\ngate_lock_ns %.0f\ngate_owner_ns %.0f\nname_cache_lock_ns %.0f\n", threads, lockNs,
              ownerNs, cacheNs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: orvix-service-bench load|burst|latency|slow-origin|shared [--flags]\n");
    return 2;
  }
  std::string mode = argv[1];
  auto a = args(argc, argv);
  if (mode == "load") return load(a);
  if (mode == "burst") return burst(a);
  if (mode == "latency") return latency(a);
  if (mode == "slow-origin") return slowOrigin(a);
  if (mode == "shared") return shared(a);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
