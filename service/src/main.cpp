// orvix-ranking-service: the companion web service. Event loop threads (--threads, one per
// core by default) serve HTTP and do their name lookups; each has a transfer thread beside it
// that drives its outbound transfers (and inflates what comes back); as many more turn large
// pages into their JSON replies. The main thread runs the first loop.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <malloc.h>
#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "config.hpp"
#include "curl_loop.hpp"
#include "server.hpp"

int main(int argc, char** argv) {
  using namespace orvix::service;
  Options opt;
  switch (parseOptions(argc, argv, opt, std::cout, std::cerr)) {
    case ParseOutcome::exitOk: return 0;
    case ParseOutcome::exitError: return 2;
    case ParseOutcome::run: break;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Page buffers of several MiB come and go all the time; glibc would move its mmap
  // threshold up after the first ones and keep the freed memory in the heap for ever.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  // Every request in flight holds two sockets; the default soft limit of 1024 would cap us.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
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
