// The Windows backend of the platform seam: a Win32 window with a WebView2 control. The page
// comes from the embedded assets through WebResourceRequested under the application's own
// origin (http://orvix.localhost, as on Linux): the assets exist only inside the executable, so a
// virtual host mapping, which serves a folder on disk, would mean unpacking them first.
#include "../../page_bridge.h"
#include "../shell.h"
#include "bridge_script.h"
#include "wide.h"

#include "../../allow.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>

#include <WebView2.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace orvix::platform {

namespace {

using win::narrow;
using win::widen;

// Private message that carries one postToMain job: lParam holds a heap-allocated std::function,
// which windowProc takes ownership of, runs and deletes.
constexpr UINT kRunJob = WM_APP + 1;
// Set at the end of start; until then onMainThread is false and postToMain drops every job.
HWND gMainThreadWindow = nullptr;  // message-only window that runs postToMain jobs

// Shown alone when the loader or runtime is missing, and appended to the cause in failStartup when
// the environment or controller fails later.
constexpr wchar_t kRuntimeMissing[] =
    L"Orvix Ranking braucht die Microsoft Edge WebView2 Runtime, die auf diesem Computer fehlt.\n\n"
    L"Bitte installiere die „Evergreen“-Runtime von Microsoft (kostenlos):\n"
    L"https://developer.microsoft.com/microsoft-edge/webview2/\n"
    L"(„Evergreen Bootstrapper“ herunterladen und ausführen)\n\n"
    L"Starte Orvix Ranking danach erneut.";

// True only on the thread that created the message-only window, since that thread's loop is the
// one that runs kRunJob messages.
bool onMainThread() {
  return gMainThreadWindow && GetWindowThreadProcessId(gMainThreadWindow, nullptr) == GetCurrentThreadId();
}

// The web view one bridge message is answered through: the reply is posted at most once, on the
// main thread, and the view is released there, answered or not, whichever thread drops it last.
class BridgeReply {
 public:
  // The extra reference keeps the view alive until the answer is posted or this object is
  // destroyed, independent of view_ in the shell.
  explicit BridgeReply(ICoreWebView2* view) : view_(view) { view_->AddRef(); }
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  // Runs on whichever thread drops the last shared_ptr; the release is handed to postToMain so the
  // view is only touched on the main thread.
  ~BridgeReply() {
    if (ICoreWebView2* v = std::exchange(view_, nullptr)) postToMain([v] { v->Release(); });
  }
  // On the main thread only.
  void answer(const std::string& text) {
    // Exchanging with null makes a second answer a no-op and stops the destructor from releasing
    // the view again.
    ICoreWebView2* v = std::exchange(view_, nullptr);
    if (!v) return;
    v->PostWebMessageAsString(widen(text).c_str());
    v->Release();
  }

 private:
  ICoreWebView2* view_;
};

// A COM callback from a lambda: WebView2 only calls Invoke and the IUnknown methods.
template <class Interface, class... Args>
class Callback final : public Interface {
 public:
  // fn_ holds the lambda together with its captures; they live as long as the COM object does.
  explicit Callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    // Only IID_IUnknown is answered; any other interface id gets E_NOINTERFACE and a null out
    // pointer.
    if (IsEqualIID(riid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Interlocked so that references taken and dropped on different threads keep an exact count.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = InterlockedDecrement(&refs_);
    // The object deletes itself at zero, destroying fn_ and everything it captured.
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::function<HRESULT(Args...)> fn_;
  // Starts at 1: the reference belongs to whoever called callback().
  LONG refs_ = 1;
};

// Args must be written out because they cannot be deduced from a lambda; they must match the
// handler's Invoke, e.g. HRESULT, ICoreWebView2Environment* for the environment-completed handler.
// Fn is deduced from the argument.
template <class Interface, class... Args, class Fn>
Interface* callback(Fn fn) {
  return new Callback<Interface, Args...>(std::function<HRESULT(Args...)>(std::move(fn)));
}

// Releases a COM pointer at the end of the scope.
template <class T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  // Hands out the slot for a COM out-parameter; it does not release a pointer already held, so it
  // is used only on an empty Com.
  T** put() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// A string WebView2 allocated with CoTaskMemAlloc, as UTF-8.
std::string takeString(LPWSTR s) {
  // narrow converts the UTF-16 text; the CoTaskMemFree below runs for a null pointer too.
  std::string out = s ? narrow(s) : std::string();
  CoTaskMemFree(s);
  return out;
}

// "scheme://host[:port]" of an address, lower case, or empty; the default port left out.
std::string originOf(const std::string& uri) {
  auto colon = uri.find("://");
  if (colon == std::string::npos) return {};
  auto end = uri.find_first_of("/?#", colon + 3);
  std::string origin = uri.substr(0, end == std::string::npos ? uri.size() : end);
  CharLowerBuffA(origin.data(), DWORD(origin.size()));
  if (origin.starts_with("http://") && origin.ends_with(":80")) origin.resize(origin.size() - 3);
  if (origin.starts_with("https://") && origin.ends_with(":443")) origin.resize(origin.size() - 4);
  if (origin.find('@') != std::string::npos) return {};  // user info: never one of ours
  return origin;
}

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using RuntimeVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// WebView2Loader.dll beside the program, never from the search path.
HMODULE loadWebViewLoader() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // GetModuleFileNameW returns MAX_PATH when it had to truncate, so n == MAX_PATH is refused along
  // with 0.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  PathRemoveFileSpecW(path);
  std::wstring dll = std::wstring(path) + L"\\WebView2Loader.dll";
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own dependencies resolve from its folder as
  // well.
  return LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Startup runs in stages: start (COM, loader, window class, message window), createMainWindow
// (window, environment request), then onEnvironment and onController as callbacks on the message
// loop that run sets going.
class WinShell final : public Shell {
 public:
  WinShell(const AppContext& ctx, ShellHooks hooks) : ctx_(ctx), hooks_(std::move(hooks)) {}
  ~WinShell() override;

  bool start(std::string& error);
  std::string createMainWindow() override;
  int run() override;
  std::string openUri(const std::string& uri) override;
  void saveFile(SaveRequest request, std::function<void(SaveOutcome)> done) override;

 private:
  static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);
  HRESULT onEnvironment(HRESULT result, ICoreWebView2Environment* env);
  HRESULT onController(HRESULT result, ICoreWebView2Controller* controller);
  void serveAsset(ICoreWebView2WebResourceRequestedEventArgs* args);
  void onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  void openExternally(const std::string& uri);
  void failStartup(const std::wstring& why);
  void fitToWindow();

  // A reference: the AppContext passed to createShell must outlive the shell.
  const AppContext& ctx_;
  ShellHooks hooks_;
  HMODULE loader_ = nullptr;
  CreateEnvironmentFn createEnvironment_ = nullptr;
  // The visible window; windowProc sets it to null on WM_DESTROY, so saveFile and failStartup can
  // tell it is gone.
  HWND window_ = nullptr;
  ICoreWebView2Environment* env_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  // Taken from the controller with its own reference; released first in the destructor.
  ICoreWebView2* view_ = nullptr;
  // Stays 0 on a normal close; failStartup sets 101, which run returns.
  int exitCode_ = 0;
};

// Releases the view, closes and releases the controller and environment, destroys the window, and
// only then ends COM, after all COM objects on this thread are gone.
WinShell::~WinShell() {
  if (view_) view_->Release();
  if (controller_) {
    controller_->Close();
    controller_->Release();
  }
  if (env_) env_->Release();
  if (window_) DestroyWindow(window_);
  CoUninitialize();
}

bool WinShell::start(std::string& error) {
  // The apartment-threaded COM set up here serves WebView2 and the file dialog on this thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    error = "COM konnte nicht gestartet werden";
    return false;
  }
  // No runtime, no window: say what to install instead of showing an empty frame.
  loader_ = loadWebViewLoader();
  auto version = loader_ ? reinterpret_cast<RuntimeVersionFn>(
                               reinterpret_cast<void*>(GetProcAddress(loader_, "GetAvailableCoreWebView2BrowserVersionString")))
                         : nullptr;
  createEnvironment_ = loader_ ? reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(
                                     GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")))
                               : nullptr;
  LPWSTR found = nullptr;
  // A missing loader, a missing entry point, a failed version query and a null version string all
  // count as no runtime; the message box comes before any window exists.
  if (!version || !createEnvironment_ || FAILED(version(nullptr, &found)) || !found) {
    CoTaskMemFree(found);
    MessageBoxW(nullptr, kRuntimeMissing, L"Orvix Ranking", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    // The error text tells apart a missing loader DLL from a missing runtime.
    error = loader_ ? "Microsoft Edge WebView2 Runtime ist nicht installiert"
                    : "WebView2Loader.dll fehlt neben dem Programm – bitte Orvix Ranking neu installieren";
    return false;
  }
  CoTaskMemFree(found);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The same class serves the message-only window and the main window; windowProc tells them apart
  // by comparing with window_.
  wc.lpfnWndProc = windowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  // A dark background fills the window until the web view paints over it.
  wc.hbrBackground = CreateSolidBrush(RGB(0x1C, 0x1C, 0x1E));
  wc.lpszClassName = L"OrvixRankingWindow";
  if (!RegisterClassExW(&wc)) {
    error = "Fensterklasse konnte nicht angelegt werden";
    return false;
  }
  // HWND_MESSAGE creates an invisible message-only window; this is passed through to WM_NCCREATE
  // and stored there.
  gMainThreadWindow = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
  return gMainThreadWindow != nullptr;
}

std::string WinShell::createMainWindow() {
  // The wanted client area; AdjustWindowRectEx grows it by the frame and caption, so the page gets
  // 1440 by 900.
  RECT r{0, 0, 1440, 900};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  window_ = CreateWindowExW(0, L"OrvixRankingWindow", widen(ctx_.productName).c_str(), WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (!window_) return "Fenster konnte nicht erstellt werden";
  // The window is shown before the web view exists; the rest of startup continues asynchronously
  // in onEnvironment.
  ShowWindow(window_, SW_SHOWDEFAULT);
  UpdateWindow(window_);

  // The profile (cookies, local storage, caches) under %LOCALAPPDATA%\<bundle id>.
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    CoTaskMemFree(local);
    return "Ordner %LOCALAPPDATA% nicht gefunden";
  }
  std::wstring profile = std::wstring(local) + L"\\" + widen(ctx_.bundleId) + L"\\WebView2";
  CoTaskMemFree(local);
  // Returns at once; the completed handler calls onEnvironment later on the message loop, which
  // run must be pumping.
  HRESULT hr = createEnvironment_(
      nullptr, profile.c_str(), nullptr,
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [this](HRESULT result, ICoreWebView2Environment* env) { return onEnvironment(result, env); }));
  if (FAILED(hr)) return "WebView2-Umgebung konnte nicht angelegt werden (HRESULT " + std::to_string(hr) + ")";
  return {};
}

HRESULT WinShell::onEnvironment(HRESULT result, ICoreWebView2Environment* env) {
  // Failure is reported through failStartup, which ends the loop with exit code 101; S_OK only
  // tells WebView2 the callback ran.
  if (FAILED(result) || !env) {
    failStartup(L"Die WebView2-Umgebung konnte nicht gestartet werden.");
    return S_OK;
  }
  env_ = env;
  // The environment is only borrowed for the callback, so the shell takes its own reference.
  env_->AddRef();
  env_->CreateCoreWebView2Controller(
      window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                   [this](HRESULT r, ICoreWebView2Controller* c) { return onController(r, c); }));
  return S_OK;
}

HRESULT WinShell::onController(HRESULT result, ICoreWebView2Controller* controller) {
  if (FAILED(result) || !controller) {
    failStartup(L"Die Web-Ansicht konnte nicht erstellt werden.");
    return S_OK;
  }
  controller_ = controller;
  controller_->AddRef();
  // The view comes back with a reference that view_ owns.
  controller_->get_CoreWebView2(&view_);
  // Needed here because WM_SIZE messages sent before the controller existed were ignored by
  // fitToWindow.
  fitToWindow();

  Com<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put()))) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
  }
  // One token is reused because none of the handlers is ever removed.
  EventRegistrationToken token;
  const std::wstring filter = widen(ctx_.appOrigin) + L"/*";
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view_->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
               ICoreWebView2WebResourceRequestedEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            serveAsset(args);
            return S_OK;
          }),
      &token);
  view_->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
               ICoreWebView2WebMessageReceivedEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            onMessage(args);
            return S_OK;
          }),
      &token);
  // One window: target=_blank and window.open go to the desktop's browser.
  view_->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
               ICoreWebView2NewWindowRequestedEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            LPWSTR uri = nullptr;
            // Marked handled before reading the address, so no WebView2 popup opens even if
            // reading fails.
            args->put_Handled(TRUE);
            if (SUCCEEDED(args->get_Uri(&uri))) openExternally(takeString(uri));
            return S_OK;
          }),
      &token);
  // The window shows only the application; any other page goes to the browser.
  view_->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
               ICoreWebView2NavigationStartingEventArgs*>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR raw = nullptr;
            // If the address cannot be read the navigation goes ahead unchanged.
            if (FAILED(args->get_Uri(&raw))) return S_OK;
            std::string uri = takeString(raw);
            // Origins are compared after normalisation, so a default port or different case still
            // counts as the application.
            if (originOf(uri) != ctx_.appOrigin) {
              args->put_Cancel(TRUE);
              openExternally(uri);
            }
            return S_OK;
          }),
      &token);
  view_->add_WindowCloseRequested(
      callback<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
          [this](ICoreWebView2*, IUnknown*) {
            // window.close() from the page becomes a normal window close, ending in WM_DESTROY and
            // the end of the loop.
            PostMessageW(window_, WM_CLOSE, 0, 0);
            return S_OK;
          }),
      &token);

  // Order matters: the bridge exists before the add-on script, which uses it.
  view_->AddScriptToExecuteOnDocumentCreated(win::kBridgeScript, nullptr);
  view_->AddScriptToExecuteOnDocumentCreated(widen(kPageBridgeScript).c_str(), nullptr);
  if (!ctx_.addonScript.empty()) view_->AddScriptToExecuteOnDocumentCreated(widen(ctx_.addonScript).c_str(), nullptr);
  // Starting the first navigation after the scripts and handlers are registered lets the first
  // document already have them.
  view_->Navigate(widen(ctx_.appOrigin + "/" + ctx_.startPath).c_str());
  return S_OK;
}

void WinShell::serveAsset(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put()))) return;
  LPWSTR rawUri = nullptr, rawMethod = nullptr;
  request->get_Uri(&rawUri);
  request->get_Method(&rawMethod);
  const std::string uri = takeString(rawUri), method = takeString(rawMethod);
  auto respond = [&](int status, const wchar_t* reason, const std::string& type, const std::string& body) {
    Com<IStream> stream;
    // The body bytes are copied into a new memory stream, whose reference Com releases at the end
    // of the lambda.
    stream.p = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), UINT(body.size()));
    std::wstring headers = L"Content-Type: " + widen(type) + L"\r\nCache-Control: no-cache";
    Com<ICoreWebView2WebResourceResponse> response;
    // If the response cannot be created, none is set on the request.
    if (SUCCEEDED(env_->CreateWebResourceResponse(stream.p, status, reason, headers.c_str(), response.put())))
      args->put_Response(response.p);
  };
  // Only the application's own origin is served (the filter already says so; a look-alike
  // authority such as user info is refused here).
  if (originOf(uri) != ctx_.appOrigin)
    return respond(403, L"Forbidden", "text/plain; charset=utf-8", "Nur die Seiten der Anwendung werden hier geliefert.");
  // Any other method is refused with 405 and an empty body.
  if (method != "GET" && method != "HEAD") return respond(405, L"Method Not Allowed", "text/plain; charset=utf-8", "");
  std::string path = uri.substr(ctx_.appOrigin.size());
  if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  auto asset = hooks_.serve(path.empty() ? "/" : path);
  if (!asset) return respond(404, L"Not Found", "text/plain; charset=utf-8", "Nicht gefunden");
  // HEAD gets the asset's content type with an empty body.
  respond(200, L"OK", asset->contentType, method == "HEAD" ? std::string() : asset->body);
}

void WinShell::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return;
  // Messages reach this handler from the top-level document only; the document must
  // still be one of the application's own.
  Caller caller{originOf(takeString(source)), true};
  LPWSTR text = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&text))) return;  // not a string: no reply id to answer
  // Shared so the reply function can be copied into a posted job; whichever copy goes last
  // releases the view through BridgeReply's destructor.
  auto pending = std::make_shared<BridgeReply>(view_);
  hooks_.bridge(caller, takeString(text), [pending](std::string answer) {
    // The bridge may call reply on any thread: on the main thread it answers at once, otherwise
    // the answer is posted there.
    if (onMainThread()) return pending->answer(answer);
    postToMain([pending, answer = std::move(answer)] { pending->answer(answer); });
  });
}

void WinShell::fitToWindow() {
  if (!controller_) return;
  RECT bounds;
  GetClientRect(window_, &bounds);
  // The web view always covers the whole client area.
  controller_->put_Bounds(bounds);
}

int WinShell::run() {
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return exitCode_;
}

LRESULT CALLBACK WinShell::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    // WM_NCCREATE comes early in window creation, so the shell pointer is in place for later
    // messages; until then shell below is null.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  auto* shell = reinterpret_cast<WinShell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case kRunJob: {
      // Taking ownership first frees the job even if it throws.
      std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lp));
      (*job)();
      return 0;
    }
    case WM_SIZE:
      if (shell && hwnd == shell->window_) shell->fitToWindow();
      return 0;
    case WM_GETMINMAXINFO:
      // Applies to every window of the class; the case does not use shell, so it also works before
      // WM_NCCREATE.
      reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = {960, 600};
      return 0;
    case WM_DESTROY:
      // Only the main window ends the loop; the message-only window's destruction does not.
      if (shell && hwnd == shell->window_) {
        shell->window_ = nullptr;
        PostQuitMessage(shell->exitCode_);
      }
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

std::string WinShell::openUri(const std::string& uri) {
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(window_, L"open", widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32.
  return result > 32 ? std::string() : "Adresse konnte nicht geöffnet werden";
}

// Written to a temporary file beside the target and moved over it: an existing file is never
// left half-written.
std::string writeReplacing(const std::wstring& path, const std::string& text) {
  // "C:\d\a.csv" is written first as "C:\d\a.csv.orvix-tmp"; share mode 0 keeps others out while
  // it is written.
  const std::wstring temp = path + L".orvix-tmp";
  HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "Die Datei lässt sich dort nicht anlegen.";
  DWORD written = 0;
  // The size check keeps the DWORD cast exact; a short write counts as failure.
  const bool ok = text.size() <= MAXDWORD && WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(f);
  // The temporary file is removed on any failure; a failed write and a failed replacement get
  // different messages.
  if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return ok ? "Die vorhandene Datei lässt sich nicht ersetzen." : "Die Datei konnte nicht vollständig geschrieben werden.";
  }
  return {};
}

void WinShell::saveFile(SaveRequest request, std::function<void(SaveOutcome)> done) {
  // After WM_DESTROY there is no owner for the dialog, so the save fails at once.
  if (!window_) return done({SaveOutcome::Kind::failed, "kein Fenster"});
  Com<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(dialog.put()))))
    return done({SaveOutcome::Kind::failed, "Der Speichern-Dialog ist nicht verfügbar."});
  dialog->SetTitle(L"Datei speichern");
  dialog->SetFileName(widen(request.name).c_str());
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // The dialog asks before overwriting, returns only file-system paths and rejects read-only
  // files.
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  Com<IShellItem> downloads;
  // Downloads is only the starting folder; if it cannot be found the dialog picks its own.
  if (SUCCEEDED(SHGetKnownFolderItem(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                     reinterpret_cast<void**>(downloads.put()))))
    dialog->SetFolder(downloads.p);
  // Modal: the window's own messages wait until the user has chosen.
  const HRESULT shown = dialog->Show(window_);
  // Cancelling is its own outcome, not a failure; done is called exactly once on every path below.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return done({SaveOutcome::Kind::cancelled, {}});
  Com<IShellItem> item;
  LPWSTR path = nullptr;
  if (FAILED(shown) || FAILED(dialog->GetResult(item.put())) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
    return done({SaveOutcome::Kind::failed, "Der gewählte Ort ist kein lokaler Ordner."});
  const std::wstring target = path;
  CoTaskMemFree(path);
  if (std::string error = writeReplacing(target, request.text); !error.empty())
    return done({SaveOutcome::Kind::failed, error});
  // The outcome carries the chosen path as UTF-8.
  done({SaveOutcome::Kind::saved, narrow(target)});
}

void WinShell::openExternally(const std::string& uri) {
  // Addresses not matching the permitted patterns are dropped silently, and an opening error is
  // ignored.
  if (openUrlAllowed(uri, ctx_.permissions.openUrlPatterns)) (void)openUri(uri);
}

void WinShell::failStartup(const std::wstring& why) {
  MessageBoxW(window_, (why + L"\n\n" + kRuntimeMissing).c_str(), L"Orvix Ranking", MB_OK | MB_ICONERROR);
  std::fprintf(stderr, "Orvix App konnte nicht gestartet werden: %s\n", narrow(why).c_str());
  // Destroying the window afterwards ends the loop through WM_DESTROY with this code as quit code,
  // and run returns it.
  exitCode_ = 101;
  if (window_) DestroyWindow(window_);
}

}  // namespace

void postToMain(std::function<void()> job) {
  // The message owns the copy from here; windowProc deletes it after running, and this function
  // deletes it when there is no window or posting fails.
  auto* heap = new std::function<void()>(std::move(job));
  if (!gMainThreadWindow || !PostMessageW(gMainThreadWindow, kRunJob, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

std::unique_ptr<Shell> createShell(const AppContext& ctx, ShellHooks hooks, std::string& error) {
  auto shell = std::make_unique<WinShell>(ctx, std::move(hooks));
  // On failure error already holds the reason and the half-started shell is destroyed here.
  if (!shell->start(error)) return nullptr;
  return shell;
}

}  // namespace orvix::platform
