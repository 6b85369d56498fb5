/*
 * Reads the test-only settings from the environment once, and opens the page's connect-src to
 * loopback HTTPS when a loopback certificate is set.
 */
#include "test_hooks.h"

#include <cstdlib>

namespace orvix {

namespace {

TestHooks readHooks() {
  TestHooks h;
#ifdef ORVIX_TEST_BUILD
  if (const char* v = std::getenv("ORVIX_PRINT_PDF")) h.printPdf = v;
  if (const char* v = std::getenv("ORVIX_TEST_LOOPBACK_CERT")) h.loopbackCert = v;
  h.reportLoad = std::getenv("ORVIX_REPORT_LOAD") != nullptr;
#endif
  return h;
}

}  // namespace

const TestHooks& testHooks() {
  static const TestHooks hooks = readHooks();
  return hooks;
}

void allowLoopbackApis(std::string& html) {
  if (testHooks().loopbackCert.empty()) return;
  const std::string from = "connect-src 'self'";
  // Only the first match gets the source, right after 'self'.
  if (auto at = html.find(from); at != std::string::npos) html.insert(at + from.size(), " https://127.0.0.1:*");
}

}  // namespace orvix
