#pragma once
// WebView2's side of the command bridge: carries the page's "orvix-ipc-request" events to the
// host through window.chrome.webview and its answers back as "orvix-ipc-reply" events. Added
// for the top frame only (AddScriptToExecuteOnDocumentCreated), before the page script.
namespace orvix::platform::win {

inline constexpr const wchar_t* kBridgeScript = LR"JS((() => {
  if (window.top !== window || !window.chrome || !window.chrome.webview) return;
  const host = window.chrome.webview;
  host.addEventListener('message', e => {
    if (typeof e.data !== 'string') return;
    window.dispatchEvent(new CustomEvent('orvix-ipc-reply', { detail: e.data }));
  });
  window.addEventListener('orvix-ipc-request', e => {
    if (typeof e.detail === 'string') host.postMessage(e.detail);
  });
})();)JS";

}  // namespace orvix::platform::win
