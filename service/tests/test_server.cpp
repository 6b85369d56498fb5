/*
 * Provides test fixtures: a loopback HTTP origin whose answers come from handlers the test
 * registers, a small UDP name server, the service running in-process, a blocking libcurl client
 * and compression fixtures. In TestServer, an accept thread starts one serving thread per
 * connection. Each serving thread parses requests, records a count and the last request per path
 * under the shared mutex `m`, then answers according to the handler's Answer kind. Both servers'
 * destructors set or trigger a stop first, wake their blocking accept or receive, and only then
 * join, so no thread outlives its Impl.
 */
#include "test_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <brotli/encode.h>
#include <curl/curl.h>
#include <zlib.h>


#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>
#include <stdexcept>

#include "platform/os.hpp"
#ifndef _WIN32
#include <sys/select.h>
#endif
#include "server.hpp"

namespace orvix::service::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A blocking send under Wine can wait for ever once the peer has gone (a page cut at the
// cap), and no shutdown from another thread wakes it; so the stand-in writes without
// blocking and gives up when the server stops.
bool sendAll(tcp::socket& s, std::string_view data, const std::atomic<bool>& stopping) {
  beast::error_code ec;
  // The socket is non-blocking, so write_some returns would_block instead of waiting, which lets
  // the loop re-check `stopping` between writes.
  s.non_blocking(true, ec);
  while (!data.empty() && !stopping) {
    size_t n = s.write_some(asio::buffer(data.data(), data.size()), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(s.native_handle(), &writable);
      // The select result is ignored; it only pauses for up to 50 ms until the socket is writable
      // before the loop checks `stopping` again.
      timeval wait{0, 50'000};
      ::select(int(s.native_handle()) + 1, nullptr, &writable, nullptr, &wait);
      continue;
    }
    // Any other error abandons the write; the unsent rest makes the function return false.
    if (ec) break;
    data.remove_prefix(n);
  }
  // Blocking mode is restored because serve goes on to call the blocking http::read on the same
  // socket.
  s.non_blocking(false, ec);
  return data.empty();
}

}  // namespace

struct TestServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread acceptThread;
  mutable std::mutex m;
  std::map<std::string, Handler> routes;
  std::map<std::string, int> counts;
  std::map<std::string, SeenRequest> lasts;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<tcp::socket>> sockets;
  // Native handles are captured at accept so the destructor can shut connections down without
  // touching socket objects that the serving threads are using.
  std::vector<os::NativeSocket> fds;
  std::atomic<bool> stopping{false};

  void serve(const std::shared_ptr<tcp::socket>& s) {
    // The buffer outlives each parser, so bytes read past one request, such as a pipelined one,
    // remain for the next loop.
    beast::flat_buffer buf;
    for (;;) {
      http::request_parser<http::string_body> parser;
      // A body over 1 MiB makes the read fail after some bytes have arrived, so the client gets
      // the 400 answer and the connection ends.
      parser.body_limit(1 << 20);
      beast::error_code ec;
      http::read(*s, buf, parser, ec);
      // Bytes that are no HTTP (a TLS handshake, say) get the answer real servers give.
      if (ec && ec != http::error::end_of_stream && ec != asio::error::eof && parser.got_some())
        sendAll(*s, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", stopping);
      // Any error, including a clean end of stream, ends the connection.
      if (ec) break;
      auto req = parser.release();
      SeenRequest seen;
      seen.method = std::string(req.method_string());
      seen.target = std::string(req.target());
      seen.body = req.body();
      for (const auto& f : req) {
        std::string name(f.name_string());
        // Names are lower-cased so tests can look headers up case-blind; emplace keeps the first
        // of any repeated header.
        for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        seen.headers.emplace(name, std::string(f.value()));
      }
      // Counting and routing use the path without the query, so "/a?x=1" counts under "/a".
      std::string path = seen.target.substr(0, seen.target.find('?'));
      Handler h;
      {
        std::lock_guard lock(m);
        ++counts[path];
        lasts[path] = seen;
        // The handler is copied under the lock and called after it is released, so a handler may
        // itself call route, requests or last.
        if (auto it = routes.find(path); it != routes.end()) h = it->second;
      }
      Answer a = h ? h(seen) : Answer{404, {{"Content-Type", "text/plain"}}, "not found"};
      if (a.kind == Answer::Kind::hang) {
        while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      }
      if (a.kind == Answer::Kind::stall) {
        // The status line always carries the reason "OK", whatever the status. The declared length
        // is double, so a 5-byte body is announced as 10 bytes and the client waits for bytes that
        // never come.
        std::string head = "HTTP/1.1 " + std::to_string(a.status) + " OK\r\n";
        for (auto& [k, v] : a.headers) head += k + ": " + v + "\r\n";
        head += "Content-Length: " + std::to_string(2 * a.body.size()) + "\r\n\r\n";
        sendAll(*s, head + a.body, stopping);
        while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      }
      if (a.kind == Answer::Kind::reset) {
        // Linger on with a zero timeout makes close reset the connection instead of closing it
        // gracefully; returning skips the shutdown below.
        s->set_option(asio::socket_base::linger(true, 0), ec);
        s->close(ec);
        return;
      }
      // 11 is the version number for HTTP/1.1.
      http::response<http::string_body> res{static_cast<http::status>(a.status), 11};
      for (auto& [k, v] : a.headers) res.insert(k, v);
      res.body() = a.body;
      // Keep-alive mirrors the request, and prepare_payload sets Content-Length from the body.
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      // The response is serialised to a string so that sendAll can write it without blocking.
      std::ostringstream bytes;
      bytes << res;
      if (!sendAll(*s, bytes.str(), stopping) || !res.keep_alive()) break;
    }
    beast::error_code ec;
    // The socket is only shut down here; the object itself lives on through the shared_ptr held in
    // `sockets`.
    s->shutdown(tcp::socket::shutdown_both, ec);
  }
};

TestServer::TestServer(const std::string& address) : impl_(std::make_unique<Impl>()), address_(address) {
  // Port 0 lets the OS choose a free port, which is read back into port_.
  tcp::endpoint ep(asio::ip::make_address(address), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([this] {
    for (;;) {
      auto s = std::make_shared<tcp::socket>(impl_->io);
      beast::error_code ec;
      impl_->acceptor.accept(*s, ec);
      // `stopping` is checked after accept so the destructor's wake-up connection is dropped
      // rather than served.
      if (ec || impl_->stopping) break;
      ++connections_;
      std::lock_guard lock(impl_->m);
      impl_->sockets.push_back(s);
      // The number, read here once: the serving thread owns the socket object from now on.
      impl_->fds.push_back(s->native_handle());
      // Serving threads are kept rather than detached, and the destructor joins them.
      impl_->threads.emplace_back([this, s] { impl_->serve(s); });
    }
  });
}

TestServer::~TestServer() {
  // This must be set before the wake-up connect, or the accept loop would serve that connection
  // and wait again.
  impl_->stopping = true;
  // A connection of our own wakes the blocking accept; Winsock refuses to shut down a
  // listening socket, so shutting it down alone would leave the accept waiting for ever.
  {
    asio::io_context io;
    tcp::socket wake(io);
    beast::error_code ec;
    // Errors are ignored; the wake-up socket closes at the end of this block.
    wake.connect(impl_->acceptor.local_endpoint(ec), ec);
  }
  ::shutdown(impl_->acceptor.native_handle(), os::kShutBoth);
  impl_->acceptThread.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(impl_->m);
    // Shutting each connection down wakes threads blocked in http::read; hang, stall and sendAll
    // loops end through `stopping`.
    for (auto fd : impl_->fds) ::shutdown(fd, os::kShutBoth);
    // The threads are moved out under the lock and joined outside it, because serving threads take
    // `m` themselves.
    threads.swap(impl_->threads);
  }
  for (auto& t : threads) t.join();
}

void TestServer::route(const std::string& path, Handler h) {
  std::lock_guard lock(impl_->m);
  // A later call for the same path replaces the handler for the next requests.
  impl_->routes[path] = std::move(h);
}

std::string TestServer::base() const { return "http://" + address_ + ":" + std::to_string(port_); }

// Counts include unrouted 404 requests; a path never seen yields 0.
int TestServer::requests(const std::string& path) const {
  std::lock_guard lock(impl_->m);
  auto it = impl_->counts.find(path);
  return it == impl_->counts.end() ? 0 : it->second;
}

SeenRequest TestServer::last(const std::string& path) const {
  std::lock_guard lock(impl_->m);
  auto it = impl_->lasts.find(path);
  // A path never requested yields a default-constructed SeenRequest.
  return it == impl_->lasts.end() ? SeenRequest{} : it->second;
}

struct DnsServer::Impl {
  os::NativeSocket fd = os::kBadSocket;
  int port = 0;
  std::thread thread;
  std::mutex m;
  std::map<std::string, std::array<unsigned char, 4>> known;
  // Each entry silences every name ending in it by plain string suffix, so "b.com" also silences
  // "ab.com".
  std::vector<std::string> silent;
};

DnsServer::DnsServer() : impl_(std::make_unique<Impl>()) {
  os::startSockets();
  // The socket is bound to loopback with port 0, and getsockname reads back the port the OS chose.
  impl_->fd = os::openSocket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (impl_->fd == os::kBadSocket || ::bind(impl_->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("dns stand-in: cannot bind");
  impl_->port = ntohs(a.sin_port);
  impl_->thread = std::thread([this] {
    unsigned char q[512];
    for (;;) {
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      auto n = ::recvfrom(impl_->fd, reinterpret_cast<char*>(q), sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &flen);
      // Zero or fewer bytes means the socket was shut down or received the destructor's empty
      // datagram.
      if (n <= 0) return;  // shut down by the destructor
      // 17 is the 12-byte header plus the smallest question: a one-byte root name and 4 bytes of
      // type and class.
      if (n < 17) continue;
      ++questions_;
      // The question: labels from byte 12, then type and class.
      std::string name;
      size_t i = 12;
      while (i < size_t(n) && q[i] != 0) {
        size_t l = q[i++];
        if (i + l > size_t(n)) break;
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<char*>(q + i), l);
        i += l;
      }
      // Here i is at the terminating zero byte; one more byte for it and four for type and class
      // give the question's end, and the type sits at i+1 and i+2.
      const size_t questionEnd = i + 5;
      if (questionEnd > size_t(n)) continue;
      const int type = q[i + 1] << 8 | q[i + 2];
      // The query name is lower-cased before lookup, but keys stored by answer are used exactly as
      // given.
      for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      std::optional<std::array<unsigned char, 4>> ip;
      bool known = false, silent = false;
      {
        std::lock_guard lock(impl_->m);
        for (const auto& s : impl_->silent) silent = silent || name.ends_with(s);
        if (auto it = impl_->known.find(name); it != impl_->known.end()) {
          known = true;
          ip = it->second;
        }
      }
      if (silent) continue;
      // The reply keeps only the header and question from the query and drops anything after them.
      std::vector<unsigned char> r(q, q + questionEnd);
      r[2] = 0x81;
      r[3] = known ? 0x80 : 0x83;  // NOERROR or NXDOMAIN
      // All counts except the question count, which is copied from the query, are zeroed.
      r[6] = r[7] = r[8] = r[9] = r[10] = r[11] = 0;
      // Only type 1 (A) gets an answer record; a known name asked for another type gets NOERROR
      // with no answers.
      if (known && type == 1) {
        r[7] = 1;
        // This is the fixed part of one answer record; the four address bytes follow it.
        const unsigned char rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        r.insert(r.end(), std::begin(rr), std::end(rr));
        r.insert(r.end(), ip->begin(), ip->end());
      }
      ::sendto(impl_->fd, reinterpret_cast<const char*>(r.data()), int(r.size()), 0, reinterpret_cast<sockaddr*>(&from), flen);
    }
  });
}

DnsServer::~DnsServer() {
  // Shutting down wakes the blocking receive on Linux; Winsock needs an empty datagram for it.
  sockaddr_in self{};
  socklen_t len = sizeof self;
  // The empty datagram goes to the socket's own address so that recvfrom returns 0 on platforms
  // where shutdown alone does not wake it.
  if (::getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&self), &len) == 0)
    ::sendto(impl_->fd, "", 0, 0, reinterpret_cast<sockaddr*>(&self), len);
  ::shutdown(impl_->fd, os::kShutBoth);
  if (impl_->thread.joinable()) impl_->thread.join();
  // The socket is closed only after the join, so the thread never reads from a closed handle.
  os::closeSocket(impl_->fd);
}

void DnsServer::answer(const std::string& name, const std::string& ipv4) {
  // make_address_v4 throws on text that is not a dotted IPv4 address; a repeated name replaces its
  // address.
  auto b = asio::ip::make_address_v4(ipv4).to_bytes();
  std::lock_guard lock(impl_->m);
  impl_->known[name] = {b[0], b[1], b[2], b[3]};
}

void DnsServer::silence(const std::string& suffix) {
  std::lock_guard lock(impl_->m);
  impl_->silent.push_back(suffix);
}

std::string DnsServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

struct ServiceUnderTest::Impl {
  asio::io_context io{1};
  std::unique_ptr<Service> service;
  std::thread thread;
};

unsigned testLoops() {
  const char* env = std::getenv("ORVIX_TEST_LOOPS");
  // Unset, non-numeric or non-positive values all fall back to 3.
  const int n = env ? std::atoi(env) : 0;
  return n > 0 ? unsigned(n) : 3;
}

ServiceUnderTest::ServiceUnderTest(Options opt) : impl_(std::make_unique<Impl>()) {
  if (opt.threads == 0) opt.threads = testLoops();
  // Listen address, port and access log are forced whatever the caller set; port 0 lets the OS
  // pick, and base_ is built from what listen returns.
  opt.listen = "127.0.0.1";
  opt.port = 0;
  opt.accessLog = false;
  impl_->service = std::make_unique<Service>(impl_->io, std::move(opt));
  base_ = baseAddress(impl_->service->listen());
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

ServiceUnderTest::~ServiceUnderTest() { stop(); }

void ServiceUnderTest::stop() {
  // stop can be called twice; the second call finds the thread already joined and returns.
  if (!impl_->thread.joinable()) return;
  // The shutdown is posted so it runs on the loop thread; its completion stops the io_context,
  // which ends run and lets the join return.
  asio::post(impl_->io, [this] { impl_->service->shutdown([this] { impl_->io.stop(); }); });
  impl_->thread.join();
  // The service is destroyed only after its loop thread has finished.
  impl_->service.reset();
}

namespace {

size_t collect(char* p, size_t size, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, size * n);
  // Returning the full byte count tells libcurl that everything was consumed.
  return size * n;
}

HttpResult perform(const std::string& url, const std::string* postBody, long timeoutMs,
                   const std::vector<std::string>& headerLines = {}) {
  // status stays 0 when the transfer fails (timeout or refused connection); body keeps whatever
  // arrived.
  HttpResult r;
  CURL* e = curl_easy_init();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // An empty proxy string makes libcurl ignore proxy environment variables, so loopback requests
  // go direct.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // NOSIGNAL stops libcurl from using signals for timeouts, because tests call it from several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &r.body);
  curl_slist* h = nullptr;
  for (const auto& line : headerLines) h = curl_slist_append(h, line.c_str());
  if (postBody) {
    h = curl_slist_append(h, "Content-Type: application/json");
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, long(postBody->size()));
    // The body is not copied, so it must live through curl_easy_perform, which it does here.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, postBody->c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);
  if (curl_easy_perform(e) == CURLE_OK) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(h);
  curl_easy_cleanup(e);
  return r;
}

}  // namespace

HttpResult httpGet(const std::string& url, long timeoutMs) { return perform(url, nullptr, timeoutMs); }
HttpResult httpGetWith(const std::string& url, const std::vector<std::string>& headerLines) {
  return perform(url, nullptr, 30000, headerLines);
}
HttpResult httpPost(const std::string& url, const std::string& body, long timeoutMs) {
  return perform(url, &body, timeoutMs);
}

std::string encodeComponent(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Letters, digits and -_.!~*'() pass through; every other byte becomes %XX in upper-case hex,
    // so a space becomes %20 and a two-byte UTF-8 character becomes two escapes.
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {

struct Gzip {
  z_stream z{};
  std::string out;
  Gzip(int level) {
    // windowBits 15+16 asks zlib for a gzip wrapper instead of a zlib one.
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
  }
  ~Gzip() { deflateEnd(&z); }
  void feed(const char* data, size_t len, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(len);
    char buf[1 << 16];
    // A completely filled 64 KiB buffer means deflate may have more output pending, so the loop
    // runs until some output space is left over.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  }
};

}  // namespace

std::string gzipOf(const std::string& data) {
  Gzip g(6);
  g.feed(data.data(), data.size(), Z_FINISH);
  return g.out;
}

std::string brotliOf(const std::string& data) {
  // The buffer is sized to Brotli's worst-case bound, then shrunk to the actual size.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli");
  out.resize(size);
  return out;
}

// Compressing a whole GiB takes half a minute; instead one fully flushed deflate block of
// 1 MiB of zeros is repeated (each starts from an empty window, so the copies are valid),
// and the gzip trailer gets the CRC of the whole via crc32_combine.
std::string gzipBomb(size_t zeroBytes) {
  const size_t chunk = 1 << 20;
  const std::string zeros(chunk, '\0');
  z_stream z{};
  // Negative window bits give raw deflate with no wrapper; the gzip header and trailer are written
  // by hand below.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  auto run = [&](const char* data, size_t len, int flush) {
    std::string out;
    char buf[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(len);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    return out;
  };
  const std::string block = run(zeros.data(), chunk, Z_FULL_FLUSH);
  // The tail is only the final, empty block that ends the deflate stream.
  const std::string tail = run(nullptr, 0, Z_FINISH);
  deflateEnd(&z);

  // The size is rounded up to whole MiB: 1.5 MiB gives 2 chunks and decodes to 2 MiB; 0 gives just
  // the header, tail and a trailer of CRC 0 and size 0.
  const size_t chunks = (zeroBytes + chunk - 1) / chunk;
  const uLong chunkCrc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), uInt(chunk));
  uLong crc = crc32(0, nullptr, 0);
  // This is the fixed 10-byte gzip header that the raw deflate stream lacks.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  out.reserve(10 + block.size() * chunks + tail.size() + 8);
  for (size_t i = 0; i < chunks; ++i) {
    out += block;
    crc = crc32_combine(crc, chunkCrc, z_off_t(chunk));
  }
  out += tail;
  // The gzip size field holds the length modulo 2^32, so exactly 4 GiB is stored as 0.
  const uint32_t size = uint32_t(chunks * chunk);
  for (uint32_t v : {uint32_t(crc), size})
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

}  // namespace orvix::service::testing
