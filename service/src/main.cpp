// orvix-ranking-service: the companion web service. Event loop threads (--threads, one per
// core by default) serve HTTP and do their name lookups; each has a transfer thread beside it
// that drives its outbound transfers (and inflates what comes back); as many more turn large
// pages into their JSON replies. The main thread runs the first loop.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "config.hpp"
#include "curl_loop.hpp"
#include "platform/os.hpp"
#include "server.hpp"

int main(int argc, char** argv) {
  using namespace orvix::service;
  Options opt;
  switch (parseOptions(argc, argv, opt, std::cout, std::cerr)) {
    case ParseOutcome::exitOk: return 0;
    case ParseOutcome::exitError: return 2;
    case ParseOutcome::run: break;
  }
  os::prepareProcess();
  curlGlobalInit();
  boost::asio::io_context loop(1);
  try {
    Service service(loop, opt);
    auto ep = service.listen();
    std::printf("listening %s\n", baseAddress(ep).c_str());
    std::fflush(stdout);
    boost::asio::signal_set signals(loop, SIGINT, SIGTERM);
    signals.async_wait([&](boost::system::error_code ec, int) {
      if (ec) return;
      service.shutdown([&] { loop.stop(); });
    });
    loop.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvix-ranking-service: %s\n", e.what());
    return 1;
  }
  return 0;
}
