/*
 * Implements the loopback test server and its helpers. The constructor binds a listening socket on
 * a kernel-chosen loopback port and starts an accept thread. Each accepted connection gets its own
 * thread running serve(), which reads up to the blank line and parses the request line and
 * headers. It then reads a Content-Length body, records the request under the mutex, and hands it
 * to the test's handler with a Connection that writes raw bytes. The destructor closes the
 * listening socket so the accept loop ends, then joins every connection thread. answer(),
 * gzipped() and closedPort() build raw responses, gzip data, and a port with no listener.
 */
#include "test_server.h"

#include "platform/os.hpp"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace orvix::testing {

namespace os = service::os;

std::vector<std::string> Request::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) out.push_back(v);
  return out;
}

// ::send may write fewer bytes than asked, so the loop drops what was sent and retries with the
// rest. Any zero or negative result ends it with false.
bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(fd_, bytes.data(), int(bytes.size()), os::kNoSignal);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

namespace {

// addr is zero-initialized, so sin_port is 0 and the kernel picks a free port. getsockname then
// reads that port back into the caller's variable.
os::NativeSocket listenLoopback(int& port) {
  os::startSockets();
  os::NativeSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // If binding or listening fails, this throws, and no TestServer is constructed.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Trailing spaces and CRs are stripped first, then leading spaces. For example, "  text/html \r"
// becomes "text/html", and an all-space string becomes "".
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? "" : s.substr(i);
}

}  // namespace

TestServer::TestServer(Handler handler) : handler_(std::move(handler)) {
  // listenFd_ and port_ are set before the thread starts, so acceptLoop never sees the initial
  // kBadSocket.
  listenFd_ = listenLoopback(port_);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TestServer::~TestServer() {
  ::shutdown(listenFd_, os::kShutBoth);
  os::closeSocket(listenFd_);
  acceptor_.join();
  // Joined outside the lock: a connection accepted last may still be waiting for it to note its request.
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

std::vector<Request> TestServer::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::acceptLoop() {
  for (;;) {
    // The loop ends when accept returns kBadSocket, which happens once the destructor has shut the
    // socket.
    os::NativeSocket fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd == os::kBadSocket) return;
    // Threads are added under mutex_ so the destructor's swap sees every thread started before the
    // acceptor was joined.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(os::NativeSocket fd) {
  std::string buf;
  char chunk[65536];
  size_t end;
  // Bytes are read until the blank line that ends the head. A peer that closes earlier is dropped
  // without being recorded.
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    auto n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      os::closeSocket(fd);
      return;
    }
    buf.append(chunk, static_cast<size_t>(n));
  }
  Request req;
  std::string head = buf.substr(0, end);
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  req.method = first.substr(0, first.find(' '));
  // The target is the text between the first and last space. For "GET /x HTTP/1.1" that is "/x".
  req.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
  size_t length = 0;
  // at points at the "\r\n" before each header line, so at + 2 is the line's first byte. Lines
  // without a colon are skipped.
  for (size_t at = lineEnd; at != std::string::npos && at < head.size();) {
    size_t next = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      req.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
      // Each Content-Length header overwrites length, so the last one sent wins.
      if (strcasecmp(req.headers.back().first.c_str(), "content-length") == 0)
        length = std::stoul(req.headers.back().second);
    }
    at = next;
  }
  // Bytes already read past the blank line are the start of the body.
  req.body = buf.substr(end + 4);
  while (req.body.size() < length) {
    auto n = ::recv(fd, chunk, sizeof chunk, 0);
    // If the peer closes early, the request is recorded with a short body.
    if (n <= 0) break;
    req.body.append(chunk, static_cast<size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before the handler runs, so it is visible to requests() even while
    // the handler is still writing.
    requests_.push_back(req);
  }
  Connection conn(fd);
  handler_(req, conn);
  ::shutdown(fd, os::kShutWrite);
  while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
  os::closeSocket(fd);
}

std::string answer(int status, std::string_view body, std::vector<std::string> extraHeaders) {
  // The reason phrase is a fixed "X". Extra headers follow Connection: close verbatim, each ended
  // with CRLF.
  std::string r = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n";
  for (const auto& h : extraHeaders) r += h + "\r\n";
  return r + "\r\n" + std::string(body);
}

std::string gzipped(std::string_view bytes) {
  z_stream zs{};
  // A windowBits of 16 + MAX_WBITS makes deflate write a gzip header and trailer instead of a zlib
  // wrapper.
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer is deflateBound plus 64 bytes so a single Z_FINISH call can finish the stream.
  // total_out then trims the buffer to the bytes written.
  std::string out(deflateBound(&zs, bytes.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The port is taken by binding, then released by closing. Nothing in this process listens on it
// afterwards.
int closedPort() {
  int port = 0;
  os::NativeSocket fd = listenLoopback(port);
  os::closeSocket(fd);
  return port;
}

}  // namespace orvix::testing
