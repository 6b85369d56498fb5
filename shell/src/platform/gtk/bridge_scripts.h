#pragma once
// Scripts of the command bridge. The host's message handler lives in the named
// world "orvix", which only the bridge script below enters, and only in the top
// frame: no iframe, whatever its origin, can post to the host. The page world
// talks to the bridge through window events carrying JSON text.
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

// Runs in the page world of the top frame, before the add-on script.
inline constexpr const char* kPageScript = R"JS((() => {
  if (window.top !== window || window.__orvixIpc) return;
  let seq = 0;
  const pending = new Map();
  window.addEventListener('orvix-ipc-reply', e => {
    if (typeof e.detail !== 'string') return;
    let r;
    try { r = JSON.parse(e.detail); } catch (_) { return; }
    const p = pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (r.ok) p.resolve(r.value); else p.reject(String(r.error));
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    const id = ++seq;
    let detail;
    try { detail = JSON.stringify({ id, cmd: String(cmd), args: args === undefined ? {} : args }); }
    catch (err) { reject(String((err && err.message) || err)); return; }
    pending.set(id, { resolve, reject });
    window.dispatchEvent(new CustomEvent('orvix-ipc-request', { detail }));
  });
  Object.defineProperty(window, '__orvixIpc', { value: Object.freeze({ invoke }), configurable: false, writable: false });
})();)JS";

// Test builds with ORVIX_PRINT_PDF only: WebKit ignores window.print() under WebDriver,
// so the page's print call goes to the host's print-to-file path instead.
inline constexpr const char* kTestPrintScript = R"JS((() => {
  if (window.top !== window) return;
  window.print = () => {
    window.__orvixPrintedTitles = [...(window.__orvixPrintedTitles || []), document.title];
    window.webkit.messageHandlers.orvixTestPrint.postMessage(document.title);
  };
})();)JS";

}  // namespace orvix::platform::gtk
