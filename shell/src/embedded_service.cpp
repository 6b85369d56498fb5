#include "embedded_service.h"

#include "config.hpp"
#include "platform/os.hpp"
#include "server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace orvix {

namespace asio = boost::asio;

struct EmbeddedService::Impl {
  asio::io_context loop{1};
  std::unique_ptr<service::Service> service;
  std::thread thread;
};

EmbeddedService::EmbeddedService() : impl_(std::make_unique<Impl>()) {}

EmbeddedService::~EmbeddedService() { stop(); }

// Each byte becomes two hex digits, high nibble first: 0xa7 gives "a7", so 32 bytes give 64
// characters.
std::string randomSecret() {
  unsigned char bytes[32];
  if (!service::os::randomBytes(bytes, sizeof bytes)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool EmbeddedService::start(const std::string& listenAddress, const std::vector<std::string>& publicStandIns,
                            std::string& error) {
  service::Options opt;
  // The ORVIX_SERVICE_* variables of the standalone service tune this one too (Serper and
  // ECB addresses, limits); where it listens and whom it answers are not theirs to say.
  const char* argv[] = {"orvix-ranking"};
  std::ostringstream ignored, parseError;
  // Help, version or a parse error all count as failure here; trailing newlines are trimmed from
  // the error text.
  if (service::parseOptions(1, argv, opt, ignored, parseError) != service::ParseOutcome::run) {
    error = "Begleitdienst: " + parseError.str();
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  opt.listen = listenAddress;
  // Port 0 lets the system pick a free port; the chosen one is read back through listen() below.
  opt.port = 0;
  opt.allowPrivate = false;
  opt.privateWhenChosen = true;
  opt.accessLog = false;
  opt.threads = 1;  // one user: one loop is plenty, and the app's other threads keep their cores
  opt.shutdownGrace = std::chrono::milliseconds(500);
  for (const std::string& a : publicStandIns) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(a, ec);
    // The first address that does not parse or is not loopback aborts start.
    if (ec || !address.is_loopback()) {
      error = "ungültige Stellvertreter-Adresse „" + a + "“";
      return false;
    }
    opt.exemptAddresses.push_back(address);
  }
  opt.secret = randomSecret();
  if (opt.secret.empty()) {
    error = "keine Zufallszahlen für das Geheimnis des Begleitdienstes";
    return false;
  }
  try {
    impl_->service = std::make_unique<service::Service>(impl_->loop, opt);
    base_ = service::baseAddress(impl_->service->listen()) + "/";
  } catch (const std::exception& e) {
    // No thread has been started yet, so nothing else can reach the half-built service.
    impl_->service.reset();
    error = std::string("Begleitdienst konnte nicht starten: ") + e.what();
    return false;
  }
  secret_ = opt.secret;
  // The thread uses this object, which is why the destructor calls stop and joins it.
  impl_->thread = std::thread([this] {
    service::os::nameThread("orvix-service");
    impl_->loop.run();
  });
  return true;
}

void EmbeddedService::stop() {
  // A service that was never started, failed to start or was already stopped has no joinable
  // thread, so stop does nothing.
  if (!impl_->thread.joinable()) return;
  // The loop is stopped only once shutdown completes, giving requests in flight the grace period.
  asio::post(impl_->loop, [this] { impl_->service->shutdown([this] { impl_->loop.stop(); }); });
  impl_->thread.join();
  impl_->service.reset();
}

}  // namespace orvix
