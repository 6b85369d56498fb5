// The WebKitGTK backend of the platform seam: window, web view, the loopback
// asset server behind the http origin, the command bridge and the open-URL call.
#include "../shell.h"
#include "bridge_scripts.h"

#include "../../page_bridge.h"
#include "../../test_hooks.h"

#include "../../allow.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace orvix::platform {

namespace {

template <class T>
struct GObjectRef {
  T* p = nullptr;
  GObjectRef() = default;
  explicit GObjectRef(T* adopt) : p(adopt) {}
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  GObjectRef(GObjectRef&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
  T* get() const { return p; }
};

// True when no GPU render node is there, so GL would run on the processor (llvmpipe).
bool withoutGpu() {
  g_autoptr(GDir) dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return true;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) return false;
  return true;
}

// "scheme://host[:port]" of an address, lower case, or empty.
std::string originOf(const char* uri) {
  if (!uri) return {};
  g_autoptr(GUri) u = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!u || !g_uri_get_host(u)) return {};
  g_autofree char* scheme = g_ascii_strdown(g_uri_get_scheme(u), -1);
  g_autofree char* host = g_ascii_strdown(g_uri_get_host(u), -1);
  std::string origin = std::string(scheme) + "://" + host;
  int port = g_uri_get_port(u);
  bool defaultPort = port == -1 || (port == 80 && origin.starts_with("http://")) ||
                     (port == 443 && origin.starts_with("https://"));
  if (!defaultPort) origin += ":" + std::to_string(port);
  return origin;
}

// Reply values are built in a context of the host's own, made once on the main loop and kept
// for the whole run: the context of the message's value is WebKit's, which it may drop while a
// call still runs (a site that takes its time), and building the reply there then crashes.
JSCContext* replyContext() {
  static JSCContext* context = jsc_context_new();
  return context;
}

bool onMainLoop() { return g_main_context_is_owner(g_main_context_default()); }

// The reply WebKit waits for, for one bridge message: answered at most once, always on the main
// loop, and given back to WebKit there, answered or not, whichever thread drops it last.
class BridgeReply {
 public:
  explicit BridgeReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  ~BridgeReply() {
    if (WebKitScriptMessageReply* r = std::exchange(reply_, nullptr))
      postToMain([r] {
        webkit_script_message_reply_return_error_message(r, "Der Host hat nicht geantwortet.");
        webkit_script_message_reply_unref(r);
      });
  }
  // On the main loop only.
  void answer(const std::string& text) {
    WebKitScriptMessageReply* r = std::exchange(reply_, nullptr);
    if (!r) return;
    JSCValue* value = jsc_value_new_string(replyContext(), text.c_str());
    webkit_script_message_reply_return_value(r, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(r);
  }

 private:
  WebKitScriptMessageReply* reply_;
};

// A short plain-text answer of the asset server; `text` is a literal that outlives the message.
template <size_t N>
void answerText(SoupServerMessage* msg, guint status, const char (&text)[N]) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, text, N - 1);
}

class GtkShell final : public Shell {
 public:
  GtkShell(const AppContext& ctx, ShellHooks hooks) : ctx_(ctx), hooks_(std::move(hooks)) {}
  ~GtkShell() override;

  bool start(std::string& error);
  std::string createMainWindow() override;
  int run() override;
  std::string openUri(const std::string& uri) override;
  void saveFile(SaveRequest request, std::function<void(SaveOutcome)> done) override;

 private:
  struct SaveJob {
    SaveRequest request;
    std::function<void(SaveOutcome)> done;
  };
  static void onSaveResponse(GtkDialog* dialog, int response, gpointer job);
  static void onAssetRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void onClose(WebKitWebView*, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean onPrint(WebKitWebView*, WebKitPrintOperation* op, gpointer self);
  static void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer self);
  static void onTestPrint(WebKitUserContentManager*, JSCValue*, gpointer self);
  void printToFile(WebKitPrintOperation* op);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer self);

  void openExternally(const char* uri);
  void failStartup(const std::string& why);

  const AppContext& ctx_;
  ShellHooks hooks_;
  GObjectRef<SoupServer> server_;
  std::string proxyUri_;
  GObjectRef<WebKitWebContext> webContext_;
  GObjectRef<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool loadedOnce_ = false;
  int exitCode_ = 0;
};

GtkShell::~GtkShell() {
  if (window_) gtk_widget_destroy(window_);
  if (loop_) g_main_loop_unref(loop_);
}

bool GtkShell::start(std::string& error) {
  // Release builds read no arguments, so GTK gets none either.
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "keine grafische Anzeige verfügbar";
    return false;
  }
  loop_ = g_main_loop_new(nullptr, FALSE);

  // WebKitGTK refuses "http" as a custom scheme, so the origin's pages come from a
  // loopback server that the web view reaches as its proxy for http only.
  server_.p = soup_server_new("server-header", "", nullptr);
  soup_server_add_handler(server_.get(), nullptr, onAssetRequest, this, nullptr);
  GError* err = nullptr;
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &err)) {
    error = std::string("Asset-Server konnte nicht starten: ") + (err ? err->message : "unbekannter Fehler");
    g_clear_error(&err);
    return false;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port <= 0) {
    // Without the proxy, ".localhost" resolves to loopback port 80: never start like that.
    error = "Asset-Server hat keinen Port";
    return false;
  }
  proxyUri_ = "http://127.0.0.1:" + std::to_string(port);

  g_autofree char* dataDir = g_build_filename(g_get_user_data_dir(), ctx_.bundleId.c_str(), nullptr);
  g_autofree char* cacheDir = g_build_filename(g_get_user_cache_dir(), ctx_.bundleId.c_str(), nullptr);
  GObjectRef<WebKitWebsiteDataManager> data(
      webkit_website_data_manager_new("base-data-directory", dataDir, "base-cache-directory", cacheDir, nullptr));
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(nullptr, nullptr);
  webkit_network_proxy_settings_add_proxy_for_scheme(proxy, "http", proxyUri_.c_str());
  webkit_website_data_manager_set_network_proxy_settings(data.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);

  webContext_.p = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_sandbox_enabled(webContext_.get(), TRUE);
  webkit_web_context_set_cache_model(webContext_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Tests reach stand-ins of public HTTPS APIs on loopback: trust their one certificate there.
  if (const std::string& pem = testHooks().loopbackCert; !pem.empty()) {
    GError* certErr = nullptr;
    GObjectRef<GTlsCertificate> cert(g_tls_certificate_new_from_file(pem.c_str(), &certErr));
    if (cert.get()) webkit_web_context_allow_tls_certificate_for_host(webContext_.get(), cert.get(), "127.0.0.1");
    g_clear_error(&certErr);
  }
  if (ctx_.automation) {
    webkit_web_context_set_automation_allowed(webContext_.get(), TRUE);
    g_signal_connect(webContext_.get(), "automation-started", G_CALLBACK(onAutomationStarted), this);
  }

  content_.p = webkit_user_content_manager_new();
  g_signal_connect(content_.get(), "script-message-with-reply-received::orvixIpc", G_CALLBACK(onBridgeMessage),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), gtk::kBridgeHandler,
                                                                          gtk::kBridgeWorld);
  auto add = [&](const char* source, const char* world) {
    WebKitUserScript* s =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), s);
    webkit_user_script_unref(s);
  };
  // Order matters: the bridge exists before the add-on script, which uses it.
  add(gtk::kBridgeScript, gtk::kBridgeWorld);
  add(kPageBridgeScript, nullptr);
  // WebKit ignores window.print() in a page driven by WebDriver, so tests that print to a
  // file get a print function that asks the host to print without a dialog.
  if (!testHooks().printPdf.empty()) {
    g_signal_connect(content_.get(), "script-message-received::orvixTestPrint", G_CALLBACK(onTestPrint), this);
    webkit_user_content_manager_register_script_message_handler(content_.get(), "orvixTestPrint");
    add(gtk::kTestPrintScript, nullptr);
  }
  if (!ctx_.addonScript.empty()) add(ctx_.addonScript.c_str(), nullptr);
  return true;
}

void GtkShell::onAssetRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(out, "Cache-Control", "no-cache");
  GUri* uri = soup_server_message_get_uri(msg);
  const char* hostHeader = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
  const char* uriHost = uri ? g_uri_get_host(uri) : nullptr;
  int port = uri ? g_uri_get_port(uri) : -1;
  // Only the application's own origin is served; any other http address the web
  // view sends here (or any other local program) gets nothing.
  bool ours = hostHeader && g_ascii_strcasecmp(hostHeader, shell->ctx_.appHost.c_str()) == 0 && uriHost &&
              g_ascii_strcasecmp(uriHost, shell->ctx_.appHost.c_str()) == 0 && (port == -1 || port == 80);
  if (!ours) {
    return answerText(msg, SOUP_STATUS_FORBIDDEN, "Nur die Seiten der Anwendung werden hier geliefert.");
  }
  const char* method = soup_server_message_get_method(msg);
  if (g_strcmp0(method, "GET") != 0 && g_strcmp0(method, "HEAD") != 0) {
    soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    soup_message_headers_replace(out, "Allow", "GET, HEAD");
    return;
  }
  // The raw path keeps percent escapes; the lookup decodes them itself.
  const char* raw = uri ? g_uri_get_path(uri) : path;
  auto asset = shell->hooks_.serve(raw ? raw : "/");
  if (!asset) {
    return answerText(msg, SOUP_STATUS_NOT_FOUND, "Nicht gefunden");
  }
  // The stand-ins of public HTTPS APIs live on loopback; the page's policy lets it reach them there.
  if (asset->contentType.starts_with("text/html")) allowLoopbackApis(asset->body);
  soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
  soup_server_message_set_response(msg, asset->contentType.c_str(), SOUP_MEMORY_COPY, asset->body.data(),
                                   asset->body.size());
}

std::string GtkShell::createMainWindow() {
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext_.get(), "user-content-manager",
                                       content_.get(), "is-controlled-by-automation", ctx_.automation, nullptr));
  if (!view_) return "Web-Ansicht konnte nicht erstellt werden";
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Composited on a software GL, every frame of the buttons' sparks redraws the whole window:
  // a core's worth of work that slowed a site audit to half its speed. Painting without GL
  // redraws only what changed.
  if (withoutGpu()) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_title(GTK_WINDOW(window_), ctx_.productName.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), 1440, 900);
  gtk_widget_set_size_request(GTK_WIDGET(view_), 960, 600);

  GdkRGBA background{28 / 255.0, 28 / 255.0, 30 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  GObjectRef<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window#main { background-color: #1C1C1E; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  if (const Asset* icon = assetByKey(embeddedIcons(), "/icon.png")) {
    if (auto bytes = unpack(*icon)) {
      GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
      if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes->data()), bytes->size(),
                                  nullptr) &&
          gdk_pixbuf_loader_close(loader.get(), nullptr))
        gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader.get()));
    }
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(onCreate), this);
  g_signal_connect(view_, "close", G_CALLBACK(onClose), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(view_, "print", G_CALLBACK(onPrint), this);
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(g_main_loop_quit), loop_);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  std::string start = ctx_.appOrigin + "/" + ctx_.startPath;
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

int GtkShell::run() {
  g_main_loop_run(loop_);
  window_ = nullptr;  // destroyed with the close
  return exitCode_;
}

}  // namespace

void postToMain(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));  // owned by the idle source
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

std::string GtkShell::openUri(const std::string& uri) {
  // GIO ignores $BROWSER; the desktop's default handler for the scheme decides.
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return {};
  std::string text = err ? err->message : "Adresse konnte nicht geöffnet werden";
  g_clear_error(&err);
  return text;
}

// The user's download folder (XDG), or the home folder where it is not set or missing.
std::string downloadFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && g_file_test(dir, G_FILE_TEST_IS_DIR)) return dir;
  return g_get_home_dir();
}

#ifdef ORVIX_TEST_BUILD
// Test builds with ORVIX_TEST_SAVE_ANSWER, answers separated by commas ("cancel,accept"), one per
// dialog, the last one for all after it: once the dialog shows, say what it offers on standard
// output and answer it as a user would, so tests need no clicks in the file chooser.
void answerForTest(GtkWidget* dialog) {
  const char* answers = std::getenv("ORVIX_TEST_SAVE_ANSWER");
  if (!answers) return;
  static int asked = 0;
  g_auto(GStrv) list = g_strsplit(answers, ",", -1);
  int n = int(g_strv_length(list));
  const char* answer = n ? list[std::min(asked++, n - 1)] : "";
  int response = g_strcmp0(answer, "accept") == 0 ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 500, [](gpointer data) -> gboolean {
    auto* d = static_cast<GtkWidget*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
    g_autofree char* folder = gtk_file_chooser_get_current_folder(chooser);
    g_autofree char* name = gtk_file_chooser_get_current_name(chooser);
    std::printf("save-dialog %s\t%s\n", folder ? folder : "", name ? name : "");
    std::fflush(stdout);
    gtk_dialog_response(GTK_DIALOG(d), GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "orvix-test-answer")));
    return G_SOURCE_REMOVE;
  }, g_object_ref(dialog), g_object_unref);
  g_object_set_data(G_OBJECT(dialog), "orvix-test-answer", GINT_TO_POINTER(response));
}
#endif

void GtkShell::saveFile(SaveRequest request, std::function<void(SaveOutcome)> done) {
  if (!window_) return done({SaveOutcome::Kind::failed, "kein Fenster"});
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Datei speichern", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Abbrechen", GTK_RESPONSE_CANCEL, "_Speichern",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloadFolder().c_str());
  gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The job lives as long as the signal's closure, which the dialog's destruction frees.
  auto job = std::make_unique<SaveJob>(SaveJob{std::move(request), std::move(done)});
  g_signal_connect_data(dialog, "response", G_CALLBACK(onSaveResponse), job.release(),
                        [](gpointer data, GClosure*) { std::unique_ptr<SaveJob>(static_cast<SaveJob*>(data)); },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
#ifdef ORVIX_TEST_BUILD
  answerForTest(dialog);
#endif
}

void GtkShell::onSaveResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* job = static_cast<SaveJob*>(data);
  SaveOutcome outcome{SaveOutcome::Kind::cancelled, {}};
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    GError* err = nullptr;
    // Written to a temporary file beside it and renamed: an existing file is never left half-written.
    if (!path)
      outcome = {SaveOutcome::Kind::failed, "Der gewählte Ort ist kein lokaler Ordner."};
    else if (g_file_set_contents(path, job->request.text.data(), gssize(job->request.text.size()), &err))
      outcome = {SaveOutcome::Kind::saved, path};
    else
      outcome = {SaveOutcome::Kind::failed, err ? err->message : "unbekannter Fehler"};
    g_clear_error(&err);
  }
  auto done = std::move(job->done);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees the job
  done(std::move(outcome));
}

void GtkShell::openExternally(const char* uri) {
  if (uri && openUrlAllowed(uri, ctx_.permissions.openUrlPatterns)) (void)openUri(uri);
}

gboolean GtkShell::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  // The handler's world is entered only by the top-frame bridge script; the
  // document behind it must still be one of the application's own.
  Caller caller{originOf(webkit_web_view_get_uri(shell->view_)), true};
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "ungültige Nachricht an den Host");
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  auto pending = std::make_shared<BridgeReply>(reply);
  shell->hooks_.bridge(caller, text, [pending](std::string answer) {
    if (onMainLoop()) return pending->answer(answer);
    postToMain([pending, answer = std::move(answer)] { pending->answer(answer); });
  });
  return TRUE;
}

gboolean GtkShell::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // There is only one window: target=_blank and window.open go to the desktop.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (originOf(uri) != shell->ctx_.appOrigin) shell->openExternally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (originOf(uri) != shell->ctx_.appOrigin) {
      // The window shows only the application; any other main-frame page goes to the browser.
      webkit_policy_decision_ignore(decision);
      shell->openExternally(uri);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* GtkShell::onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkShell::onClose(WebKitWebView*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->window_) gtk_widget_destroy(shell->window_);
}

void GtkShell::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  shell->loadedOnce_ = true;
  // Lets the benchmark see when a page has finished loading.
  if (testHooks().reportLoad) {
    std::printf("load-finished %s\n", webkit_web_view_get_uri(view));
    std::fflush(stdout);
  }
}

gboolean GtkShell::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (originOf(uri) == shell->ctx_.appOrigin) return FALSE;
  // A foreign main-frame page that never answered (no network, unknown host) also goes
  // to the browser, and the application page stays instead of an error page. One the
  // policy already refused was opened there.
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    shell->openExternally(uri);
  return TRUE;
}

void GtkShell::failStartup(const std::string& why) {
  GtkWidget* dialog = gtk_message_dialog_new(
      window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
      "Die Web-Engine (WebKitGTK) konnte nicht gestartet werden. Bitte installiere WebKitGTK 4.1 neu.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", why.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  std::fprintf(stderr, "Orvix App konnte nicht gestartet werden: %s\n", why.c_str());
  exitCode_ = 101;
  g_main_loop_quit(loop_);
}

void GtkShell::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (shell->loadedOnce_) {
    webkit_web_view_reload(shell->view_);  // a later crash: bring the page back
    return;
  }
  shell->failStartup(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "Web-Prozess: Speichergrenze überschritten"
                                                                        : "Web-Prozess ist beim Start abgestürzt");
}

// The report is laid out for A4 and brings its side margins; WebKit ignores the page margins
// of its style sheet, so the ones above and below, which every page needs, come from here.
// The user may still change paper and margins in the dialog.
GObjectRef<GtkPageSetup> reportPageSetup() {
  GObjectRef<GtkPageSetup> setup(gtk_page_setup_new());
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup.get(), a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_top_margin(setup.get(), 10, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), 10, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), 0, GTK_UNIT_MM);
  return setup;
}

gboolean GtkShell::onPrint(WebKitWebView*, WebKitPrintOperation* op, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  GObjectRef<GtkPageSetup> setup = reportPageSetup();
  webkit_print_operation_set_page_setup(op, setup.get());
  g_signal_connect(op, "failed", G_CALLBACK(onPrintFailed), self);
  if (!testHooks().printPdf.empty()) {
    shell->printToFile(op);
    return TRUE;
  }
  // The print dialog, whose "Print to File" writes the PDF; it returns when the user has
  // chosen, and the page's print call returns with it.
  webkit_print_operation_run_dialog(op, GTK_WINDOW(shell->window_));
  return TRUE;
}

void GtkShell::onPrintFailed(WebKitPrintOperation*, GError* error, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  if (!shell->window_) return;
  // A cancelled dialog is no failure; a printer or file that refuses the job is.
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(shell->window_), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "Der Bericht konnte nicht gedruckt werden.");
  if (error) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", error->message);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void GtkShell::printToFile(WebKitPrintOperation* op) {
  g_autofree char* uri = g_filename_to_uri(testHooks().printPdf.c_str(), nullptr, nullptr);
  if (!uri) return;
  GObjectRef<GtkPrintSettings> settings(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  webkit_print_operation_set_print_settings(op, settings.get());
  webkit_print_operation_print(op);
}

void GtkShell::onTestPrint(WebKitUserContentManager*, JSCValue*, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  GObjectRef<WebKitPrintOperation> op(webkit_print_operation_new(shell->view_));
  GObjectRef<GtkPageSetup> setup = reportPageSetup();
  webkit_print_operation_set_page_setup(op.get(), setup.get());
  shell->printToFile(op.get());
}

void GtkShell::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->ctx_.productName.c_str());
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), self);
}

WebKitWebView* GtkShell::onAutomationCreateView(WebKitAutomationSession*, gpointer self) {
  return static_cast<GtkShell*>(self)->view_;  // the driver steers the one main window
}

}  // namespace

std::unique_ptr<Shell> createShell(const AppContext& ctx, ShellHooks hooks, std::string& error) {
  auto shell = std::make_unique<GtkShell>(ctx, std::move(hooks));
  if (!shell->start(error)) return nullptr;
  return shell;
}

}  // namespace orvix::platform
