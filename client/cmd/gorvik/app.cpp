#include "client/cmd/gorvik/app.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/root.h"
#include "client/cmd/gorvik/server.h"
#include "client/internal/httpclient/client.h"
#include "client/internal/httpclient/rules.h"
#include "client/internal/platform/startup.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/selfupdate/startup.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/process.h"
#include "client/internal/upstream/url.h"

namespace gorvik::cmd {
namespace {

// The start-up update check: no credentials, no prompts, the task's own
// 3-second deadline.
std::string StartupUpdateCheck(const sys::Context& ctx, const Deps& d, const std::string& first) {
  selfupdate::StartupInputs in{.fs = d.fs,
                               .http = d.http,
                               .clock = d.clock,
                               .config_path = d.paths.ConfigFile(),
                               .state_path = d.paths.StateFile(),
                               .current_version = Version(),
                               .public_key = ManifestPublicKey()};
  return selfupdate::StartupCheck(ctx, in, first);
}

std::string FirstArg(int argc, char** argv) {
  if (argc < 2) return "";
  const std::string a = argv[1];
  return a.empty() || a[0] == '-' ? "" : a;
}

// The commands the update check never runs for (no command at all is one):
// no task is started beside them, which keeps their start-up cheap.
bool SkipsUpdateCheck(const std::string& first) {
  return !selfupdate::ShouldCheckOnStartup(first, std::nullopt, "", std::chrono::system_clock::now());
}

}  // namespace

int Main(int argc, char** argv) {
  std::ios::sync_with_stdio(true);
  sys::InstallInterruptCleanup();
  platform::PrepareConsole();
  // What an earlier update left beside the executable goes first.
  static auto fs = sys::NewOSFS();
  if (auto exe = selfupdate::ExecutablePath(); exe.ok()) selfupdate::CleanOldSiblings(*fs, *exe);
  static auto env = sys::NewOSEnv();
  auto paths = platform::NewPaths(*env);
  if (!paths.ok()) {
    std::cerr << "gorvik: " << paths.error().message() << "\n";
    return 1;
  }
  // These live for the whole process (the update-check task is over before
  // Main returns).
  static auto exec = sys::NewOSExec();
  static auto clock = sys::NewOSClock();
  static auto http = [] {
    httpclient::Options opts;
    opts.user_agent = httpclient::UserAgent(Version());  // "gorvik/<version>"
    return httpclient::New(opts);
  }();
  static auto registry = registry::Default(*http, *fs, *env);
  static auto prompter = prompt::New();
  static download::CLIConfirmer confirm;
  confirm.out = &std::cout;
  confirm.prompter = prompter.get();
  confirm.fs = fs.get();
  confirm.config_path = paths->ConfigFile();
  confirm.auto_yes = false;
  static Deps deps;
  deps.paths = *paths;
  deps.fs = fs.get();
  deps.exec = exec.get();
  deps.env = env.get();
  deps.clock = clock.get();
  deps.http = http.get();
  deps.registry = &registry;
  deps.prompter = prompter.get();
  deps.confirm = &confirm;
  deps.in = &std::cin;
  deps.out = &std::cout;
  deps.err = &std::cerr;
  deps.user_agent = httpclient::UserAgent(Version());

  // The check ends (cancelled if still running) before Main returns: what it
  // uses lives in statics that go once main is over.
  std::optional<selfupdate::StartupTask> check;
  const std::string first = FirstArg(argc, argv);
  if (!SkipsUpdateCheck(first)) {
    check.emplace(std::chrono::seconds(3),
                  [first](const sys::Context& ctx) { return StartupUpdateCheck(ctx, deps, first); });
  }

  auto root = NewRootCmd(deps);
  if (platform::StartedFromDesktopShell()) {
    // A double-clicked console program would flash a window and vanish.
    std::cerr << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n" << std::flush;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }
  const std::vector<std::string> args = platform::ProgramArgs(argc, argv);
  cli::Settings settings;
  settings.version = Version();
  settings.pre_run = [](cli::Invocation& inv) { return PreRun(deps, inv); };
  settings.in = &std::cin;
  settings.out = &std::cout;
  settings.err = &std::cerr;
  Error err = cli::Execute(*root, args, settings);
  std::cout.flush();

  if (auto notice = check ? check->TakeWithin(std::chrono::milliseconds(200)) : std::nullopt;
      notice && !notice->empty()) {
    std::cerr << *notice << "\n";
  }
  if (!err.ok()) {
    // Addresses are shown without their passwords where they are written
    // into messages; this catches any that a message quotes unredacted.
    std::cerr << "gorvik: " << upstream::Redact(err.message()) << "\n";
  }
  const int status = err.ok() ? 0 : 1;
  if (check && !check->StopWithin(std::chrono::seconds(1))) {
    // The check is stuck where cancelling cannot reach it: the process ends
    // here, before the statics it still uses are destroyed.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
  }
  return status;
}

}  // namespace gorvik::cmd
