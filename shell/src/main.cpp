// Entry and assembly of the desktop host: read the command line, start the companion
// service inside the app (unless an external one is named), build the context on a thread
// with a large stack, start the platform shell, register the commands, run the loop.
#include "assets.h"
#include "cli.h"
#include "commands.h"
#include "context.h"
#include "embedded_service.h"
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

// Carries inputs and results across the build thread; main reads ctx, error and ok only after the
// join.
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
  // getenv yields null for unset variables, and parseHostArgs receives them as they are.
  orvix::HostArgs args = orvix::parseHostArgs(std::vector<std::string>(argv + 1, argv + argc),
                                              std::getenv("ORVIX_SERVICE_BASE"),
                                              std::getenv("ORVIX_TEST_PUBLIC_ADDRESSES"), kTestBuild);
  switch (args.run) {
    case orvix::HostArgs::Run::help: std::fputs(orvix::hostHelp(kServiceBase, kTestBuild).c_str(), stdout); return 0;
    case orvix::HostArgs::Run::version: std::puts("Orvix Ranking 1.0.0"); return 0;
    case orvix::HostArgs::Run::usageError: std::fprintf(stderr, "orvix-ranking: %s\n", args.error.c_str()); return 2;
    case orvix::HostArgs::Run::app: break;
  }

  ContextJob job;
  // The compiled-in base applies unless the command line or environment named one.
  job.in.serviceBase = args.serviceBase.empty() ? kServiceBase : args.serviceBase;
  job.in.automation = args.automation;
  // A build for this machine runs the service itself; a named or remote one is only called.
  orvix::EmbeddedService embedded;
  // The embedded service runs only when the compiled base gives a listen address and no base was
  // named; its base and secret then replace the defaults.
  if (auto listen = orvix::embeddedListenAddress(kServiceBase); listen && args.serviceBase.empty()) {
    std::string error;
    if (!embedded.start(*listen, args.publicStandIns, error)) fail("Orvix App konnte nicht gestartet werden: " + error);
    job.in.serviceBase = embedded.base();
    job.in.serviceSecret = embedded.secret();
    // Flushed at once so a process reading standard output learns the chosen port without waiting.
    std::printf("service %s\n", embedded.base().c_str());
    std::fflush(stdout);
  }
  job.in.addonTemplate = orvix::kAddonScript;
  job.in.assets = orvix::embeddedAssets();

  // 8u << 20 is 8 MiB; a failure in any of the three calls ends the program.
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
  // The hooks need the table's address before the table exists, since the table needs the shell;
  // it is set before the main window loads the first page.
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
                             orvix::platform::createSecretStore(ctx),
                             [&shell](orvix::SaveRequest request, std::function<void(orvix::SaveOutcome)> done) {
                               shell->saveFile(std::move(request), std::move(done));
                             }});
  commands = &table;

  if (std::string e = shell->createMainWindow(); !e.empty()) fail("Orvix App konnte nicht gestartet werden: " + e);
  int code = shell->run();
  // The shell goes first, so no bridge reply is posted to a closed loop while the service stops.
  shell.reset();
  embedded.stop();
  // Workers may still be inside an exchange; their answers are dropped.
  std::fflush(nullptr);
  // _Exit runs no destructors, so the pool, table and context are never torn down, which is why
  // output is flushed just before.
  std::_Exit(code);
}
