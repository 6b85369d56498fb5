#pragma once
// The page's half of the command bridge, the same on every platform: window.__orvixIpc.invoke
// sends {id, cmd, args} as JSON text in an "orvix-ipc-request" event and settles with the
// "orvix-ipc-reply" event of the same id. A platform backend injects it into the top frame
// before the add-on script and answers the requests through its own channel.
namespace orvix {

// Runs in the page world of the top frame, before the add-on script.
inline constexpr const char* kPageBridgeScript = R"JS((() => {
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

}  // namespace orvix
