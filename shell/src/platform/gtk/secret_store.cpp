// The Secret Service (GNOME Keyring, KWallet) through libsecret, asynchronous on the main
// loop: a locked keyring may ask the user to unlock it, and the window must not freeze meanwhile.
#include "../shell.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <memory>

namespace orvix::platform {

namespace {

const SecretSchema kSchema = {
    "de.kalmundo.orvixranking.Key",
    SECRET_SCHEMA_NONE,
    {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Without a session bus GLib would start one through dbus-launch, which outlives the app;
// the keys then stay in memory instead.
bool sessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  g_autofree char* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  return g_file_test(socket, G_FILE_TEST_EXISTS);
}

// The callback's data: owned by the pending call, adopted back when it completes.
gpointer hold(SecretDone done) { return std::make_unique<SecretDone>(std::move(done)).release(); }
std::unique_ptr<SecretDone> adopt(gpointer data) { return std::unique_ptr<SecretDone>(static_cast<SecretDone*>(data)); }

class LibsecretStore final : public SecretStore {
 public:
  explicit LibsecretStore(std::string app) : app_(std::move(app)), bus_(sessionBusKnown()) {}

  void lookup(const SecretRequest& request, SecretDone done) override {
    if (!bus_) return done({});
    secret_password_lookup(&kSchema, nullptr, onLookup, hold(std::move(done)), "app", app_.c_str(), "key",
                           request.name.c_str(), nullptr);
  }

  void store(const SecretRequest& request, SecretDone done) override {
    if (!bus_) return done({});
    secret_password_store(&kSchema, SECRET_COLLECTION_DEFAULT, request.label.c_str(), request.value.c_str(), nullptr,
                          onStored, hold(std::move(done)), "app", app_.c_str(), "key", request.name.c_str(), nullptr);
  }

  void clear(const SecretRequest& request, SecretDone done) override {
    if (!bus_) return done({});
    secret_password_clear(&kSchema, nullptr, onCleared, hold(std::move(done)), "app", app_.c_str(), "key",
                          request.name.c_str(), nullptr);
  }

 private:
  // The store's error texts are not passed on: the page only needs to know where the key is.
  static void onLookup(GObject*, GAsyncResult* result, gpointer data) {
    auto done = adopt(data);
    GError* error = nullptr;
    gchar* password = secret_password_lookup_finish(result, &error);
    SecretReply reply{error == nullptr, std::nullopt};
    if (password) reply.value = password;
    secret_password_free(password);
    g_clear_error(&error);
    (*done)(std::move(reply));
  }

  static void onStored(GObject*, GAsyncResult* result, gpointer data) {
    auto done = adopt(data);
    GError* error = nullptr;
    bool ok = secret_password_store_finish(result, &error) && !error;
    g_clear_error(&error);
    (*done)({ok, std::nullopt});
  }

  static void onCleared(GObject*, GAsyncResult* result, gpointer data) {
    auto done = adopt(data);
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);  // false without error: there was nothing to clear
    bool ok = !error;
    g_clear_error(&error);
    (*done)({ok, std::nullopt});
  }

  std::string app_;
  bool bus_;
};

}  // namespace

std::shared_ptr<SecretStore> createSecretStore(const AppContext& ctx) {
  return std::make_shared<LibsecretStore>(ctx.bundleId);
}

}  // namespace orvix::platform
