#pragma once
// WebKit's half of the command bridge. The host's message handler lives in the named
// world "orvix", which only the bridge script below enters, and only in the top
// frame: no iframe, whatever its origin, can post to the host. The page's half
// (page_bridge.h) talks to it through window events carrying JSON text.
namespace orvix::platform::gtk {

inline constexpr const char* kBridgeWorld = "orvix";
inline constexpr const char* kBridgeHandler = "orvixIpc";

// Runs in the named world of the top frame.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window) return;
  const host = window.webkit.messageHandlers.orvixIpc;
  const answer = text => window.dispatchEvent(new CustomEvent('orvix-ipc-reply', { detail: text }));
  window.addEventListener('orvix-ipc-request', e => {
    if (typeof e.detail !== 'string') return;
    let id = 0;
    try { id = Number(JSON.parse(e.detail).id) || 0; } catch (_) {}
    host.postMessage(e.detail).then(answer,
      err => answer(JSON.stringify({ id, ok: false, error: String((err && err.message) || err) })));
  });
})();)JS";

// Test builds printing to a file only (TestHooks::printPdf): WebKit ignores window.print()
// under WebDriver, so the page's print call goes to the host's print-to-file path instead.
inline constexpr const char* kTestPrintScript = R"JS((() => {
  if (window.top !== window) return;
  window.print = () => {
    window.__orvixPrintedTitles = [...(window.__orvixPrintedTitles || []), document.title];
    window.webkit.messageHandlers.orvixTestPrint.postMessage(document.title);
  };
})();)JS";

}  // namespace orvix::platform::gtk
