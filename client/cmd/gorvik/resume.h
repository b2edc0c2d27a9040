// The "resume" command: picks a recorded session by a filter, offers to
// adopt settings that changed since it was recorded, and replays it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/internal/platform/paths.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/registry/registry.h"
#include "client/internal/seams/seams.h"
#include "client/internal/sessions/manager.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"

namespace gorvik::cmd {

// Runs a session's replay.
class SessionLauncher {
 public:
  virtual ~SessionLauncher() = default;
  virtual Error Launch(const sys::Context& ctx, const sessions::Session& s) = 0;
};

// Replays through the default launcher, with engine_args after the
// session's own arguments, and reports the engine settings the player
// changed during the run (unless the configuration turns that off).
class ProductionLauncher : public SessionLauncher {
 public:
  ProductionLauncher(const platform::Paths& paths, sys::FS& fs, sys::Exec& exec, const registry::Registry& reg,
                     std::ostream& out, std::vector<std::string> engine_args)
      : paths_(paths), fs_(fs), exec_(exec), reg_(reg), out_(out), engine_args_(std::move(engine_args)) {}
  Error Launch(const sys::Context& ctx, const sessions::Session& s) override;
  // Records what the player changed in a run in the session (for `profile
  // adopt`).
  void KeepChangesIn(sessions::Manager& mgr) { keep_ = &mgr; }

 private:
  const platform::Paths& paths_;
  sys::FS& fs_;
  sys::Exec& exec_;
  const registry::Registry& reg_;
  std::ostream& out_;
  std::vector<std::string> engine_args_;
  sessions::Manager* keep_ = nullptr;
};

// The bundle whole (err carries notices: an engine version stand-in,
// changed WAD files), the session store and the launcher.
struct ResumeEnv {
  const seams::Seams& seams;
  sessions::Manager& mgr;
  SessionLauncher& launcher;
};

struct ResumeOptions {
  std::string query;  // empty: every session
  bool yes = false;
  bool dry_run = false;
};

Error RunResume(ResumeEnv& env, const ResumeOptions& opts);

// One warning line per session file that could not be read (the others are
// still used), naming the command that removes it.
void WarnDamaged(std::ostream& err, const std::vector<sessions::Damaged>& damaged);

// What the player answered to the drift question.
enum class DriftAnswer { accept, reject, not_asked };

// Asks whether to adopt the current settings. Only an explicit yes or no
// counts; an empty or unclear answer, the end of input or a console that
// is not interactive count as not asked. Other prompt errors are returned.
Result<DriftAnswer> AskDriftCLI(prompt::Prompter& p, bool yes);

}  // namespace gorvik::cmd
