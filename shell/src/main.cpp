// Entry and assembly of the desktop host: build the context on a thread with a
// large stack, start the platform shell, register the commands, run the loop.
#include "assets.h"
#include "commands.h"
#include "context.h"
#include "platform/shell.h"
#include "worker_pool.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvix {
extern const char kAddonScript[];  // generated from src/addon.js
}

namespace {

constexpr const char* kServiceBase = ORVIX_SERVICE_BASE;
#ifdef ORVIX_TEST_BUILD
constexpr bool kTestBuild = true;
#else
constexpr bool kTestBuild = false;
#endif

struct ContextJob {
  orvix::ContextInputs in;
  orvix::AppContext ctx;
  std::string error;
  bool ok = false;
};

void* buildOnThread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->ok = orvix::buildContext(job->in, job->ctx, job->error);
  return nullptr;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  ContextJob job;
  if (kTestBuild) {
    job.in.args.assign(argv + 1, argv + argc);
    job.in.serviceBaseOverride = std::getenv("ORVIX_SERVICE_BASE");
  }
  job.in.testBuild = kTestBuild;
  job.in.builtInBase = kServiceBase;
  job.in.addonTemplate = orvix::kAddonScript;
  job.in.assets = orvix::embeddedAssets();

  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
      pthread_create(&thread, &attr, buildOnThread, &job) != 0)
    fail("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.ok) fail("building the application context failed: " + job.error);
  const orvix::AppContext& ctx = job.ctx;

  orvix::WorkerPool pool;
  orvix::CommandTable* commands = nullptr;
  orvix::platform::ShellHooks hooks;
  hooks.serve = [&ctx](std::string_view path) { return orvix::serveAsset(ctx.assets, path); };
  hooks.bridge = [&commands](const orvix::Caller& caller, std::string_view message,
                             std::function<void(std::string)> reply) {
    orvix::handleBridgeMessage(*commands, caller, message, std::move(reply));
  };

  std::string error;
  auto shell = orvix::platform::createShell(ctx, std::move(hooks), error);
  if (!shell) fail("Orvix App konnte nicht gestartet werden: " + error);
  orvix::CommandTable table(ctx, pool,
                            {orvix::platform::postToMain,
                             [&shell](const std::string& uri) { return shell->openUri(uri); },
                             orvix::platform::createSecretStore(ctx)});
  commands = &table;

  if (std::string e = shell->createMainWindow(); !e.empty()) fail("Orvix App konnte nicht gestartet werden: " + e);
  int code = shell->run();
  shell.reset();
  // Workers may still be inside an exchange; their answers are dropped.
  std::fflush(nullptr);
  std::_Exit(code);
}
