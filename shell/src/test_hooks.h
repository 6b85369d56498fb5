#pragma once
// The host's test-only facilities behind one seam: what a test build takes from its
// environment. A release build has none of them, so every field stays empty there and a
// platform backend only asks this seam, never the environment or the build flags.
#include <string>

namespace orvix {

struct TestHooks {
  // Print the report to this PDF file without a dialog: WebKit ignores window.print() under WebDriver.
  std::string printPdf;
  // The one certificate of the loopback stand-ins of public HTTPS APIs, trusted on 127.0.0.1 only.
  std::string loopbackCert;
  // Say on standard output when a page has finished loading (the host benchmark waits for it).
  bool reportLoad = false;
};

// Read once, at the first call.
const TestHooks& testHooks();

// The page's policy opened for the loopback stand-ins when a loopback certificate is set;
// otherwise the page is left as it is.
void allowLoopbackApis(std::string& html);

}  // namespace orvix
