/*
 * Replays a recorded play session. RunResume picks a session, settles the settings that changed
 * since it was recorded, checks that a launch request can still be built from it, and hands it to
 * the SessionLauncher in ResumeEnv. ProductionLauncher builds the request again, runs the engine,
 * prints what the player changed and, if KeepChangesIn was called, stores those changes in the
 * session. A dry run stops after the first request and prints what would run.
 */
#include "client/cmd/gorvik/resume.h"

#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/sessiondiff.h"
#include "client/internal/config/config.h"
#include "client/internal/engines/overrides/overrides.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/sessions/drift.h"
#include "client/internal/sessions/replay.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

Error ProductionLauncher::Launch(const sys::Context& ctx, const sessions::Session& s) {
  auto req = sessions::BuildLauncherRequest(paths_, reg_, fs_, s);
  if (!req.ok()) return req.error();
  req->extra_args.insert(req->extra_args.end(), engine_args_.begin(), engine_args_.end());
  // The launch error is held until the end, so the settings report is printed for a failed run
  // too.
  auto [result, err] = launcher::BuildDefault(fs_, paths_, exec_).Launch(ctx, *req);
  // Allowed to fail: the report then stays on, and a session without a profile name gets an empty
  // one.
  auto cfg = config::Load(fs_, paths_.ConfigFile());
  const std::string profile = !s.profile_name.empty() ? s.profile_name : cfg.ok() ? cfg->default_profile : "";
  PrintSessionDiff(out_, NoteNoEffectOnce(fs_, paths_.StateFile(), result, profile),
                   cfg.ok() && cfg->show_session_diff == false, false, keep_ ? kAdoptHint : "");
  // Changes are stored after a run without error, for a session with an id, once KeepChangesIn has
  // set keep_. A failure to store them is printed and does not turn a good run into an error.
  if (err.ok() && keep_ != nullptr && !s.id.empty()) {
    if (auto kept = keep_->SetChanges(s.id, sessions::ChangesOf(result.diff)); !kept.ok()) {
      out_ << Sprintf("gorvik: could not record this run's changes in session %s: %v\n", s.id, kept.error());
    }
  }
  return err;
}

// With yes set this returns before the prompt, so nothing is printed and the recorded settings are
// replayed as they are.
Result<DriftAnswer> AskDriftCLI(prompt::Prompter& p, bool yes) {
  if (yes) return DriftAnswer::not_asked;
  // Asked as free text rather than through Confirm, which turns an empty or
  // unclear answer into its default: only an explicit answer is stored.
  auto answer = p.AskString("Update this session to current settings? [y/N]", "");
  if (!answer.ok()) {
    if (answer.error().Is(prompt::kErrNotInteractive)) return DriftAnswer::not_asked;
    return answer.error();
  }
  const std::string a = strs::ToLower(strs::TrimSpace(*answer));
  if (a == "y" || a == "yes") return DriftAnswer::accept;
  if (a == "n" || a == "no") return DriftAnswer::reject;
  return DriftAnswer::not_asked;
}

namespace {

// The whole list is read before the filter, so that an empty store and a filter without matches
// give different errors, and damaged files are reported in both cases.
Result<sessions::Session> PickSession(ResumeEnv& env, const ResumeOptions& opts) {
  auto all = env.mgr.List();
  if (!all.ok()) return all.error();
  WarnDamaged(*env.seams.err, all->damaged);
  if (all->sessions.empty()) return Error::New("no sessions recorded yet (run `gorvik play <wad>` first)");
  auto matched = env.mgr.Filter(opts.query);
  if (!matched.ok()) return matched.error();
  const auto& list = matched->sessions;
  if (list.empty()) return Errorf("no session matches %q", opts.query);
  // With --yes the first match is taken, so the order Filter returns decides which session runs.
  if (list.size() == 1 || opts.yes) return list.front();
  std::vector<std::string> labels;
  for (const auto& s : list) {
    labels.push_back(Sprintf("%s   last played %s   (%s %s)", s.id,
                             sys::FormatLocal(s.last_played_at, "%Y-%m-%d %H:%M"), s.engine_id, s.engine_version));
  }
  auto choice = env.seams.prompter->Choose("Pick a session to resume:", labels);
  if (!choice.ok()) return choice.error();
  // Checked before the cast: a negative choice would become a huge index.
  if (*choice < 0) return Error::New("cancelled");
  return list[static_cast<std::size_t>(*choice)];
}

// Offers the settings a fresh run would use now when they differ from the
// snapshot; returns the session to replay. A failing drift check is skipped.
Result<sessions::Session> SettleDrift(ResumeEnv& env, const ResumeOptions& opts, sessions::Session s) {
  auto drift = env.mgr.CheckDrift(s.id, env.seams.paths);
  if (!drift.ok() || !drift->HasChanges()) return s;
  *env.seams.out << "Settings have changed since this session was recorded:\n" << sessions::FormatDrift(drift->entries);
  auto answer = AskDriftCLI(*env.seams.prompter, opts.yes);
  if (!answer.ok()) return Errorf("resume %s: %w", s.id, answer.error());
  // The updated session is returned in place of s, so the replay uses the settings just accepted.
  if (*answer == DriftAnswer::accept) {
    auto updated = env.mgr.AcceptDrift(s.id, drift->current);
    if (!updated.ok()) return Errorf("resume %s: %w", s.id, updated.error());
    return *updated;
  }
  // A rejection is stored with the hash of this drift, while not_asked stores nothing; both replay
  // the snapshot as it was.
  if (*answer == DriftAnswer::reject) {
    if (auto kept = env.mgr.RejectDrift(s.id, drift->hash); !kept.ok())
      return Errorf("resume %s: %w", s.id, kept.error());
  }
  return s;
}

void PrintNotices(std::ostream& err, const std::vector<std::string>& notices) {
  for (const auto& n : notices) err << "gorvik: " << n << "\n";
}

}  // namespace

Error RunResume(ResumeEnv& env, const ResumeOptions& opts) {
  auto picked = PickSession(env, opts);
  if (!picked.ok()) return picked.error();
  sessions::Session s = std::move(*picked);
  std::vector<std::string> notices;
  // Returns before the drift question and before Touch, so a dry run does not ask about settings
  // or start an engine.
  if (opts.dry_run) {
    auto req = sessions::BuildLauncherRequest(env.seams.paths, *env.seams.registry, *env.seams.fs, s, &notices);
    if (!req.ok()) return Errorf("resume %s: %w", s.id, req.error());
    PrintNotices(*env.seams.err, notices);
    *env.seams.out << Sprintf("resume %s: would run %s with profile %s, IWAD %s\n", s.id, req->engine->ID(),
                              s.snapshot.profile.name, req->iwad_name);
    return Error();
  }
  auto settled = SettleDrift(env, opts, std::move(s));
  if (!settled.ok()) return settled.error();
  s = std::move(*settled);
  // Launch builds its own request and passes no notices; this one finds a session that cannot be
  // replayed before Touch, and gathers the notices to print.
  auto req = sessions::BuildLauncherRequest(env.seams.paths, *env.seams.registry, *env.seams.fs, s, &notices);
  if (!req.ok()) return Errorf("resume %s: %w", s.id, req.error());
  auto lookup = [&env](const std::string& id) -> const engines::Runner* {
    return env.seams.registry->Get(strs::ToLower(id));
  };
  if (Error e = engines::overrides::Validate(lookup, env.seams.registry->IDs(), s.snapshot.profile); !e.ok()) {
    return Errorf("resume %s: %w", s.id, e);
  }
  // Touch comes after the checks, so a session that fails them is not touched, and before the
  // launch, so one whose engine fails is.
  if (auto touched = env.mgr.Touch(s.id); !touched.ok()) return Errorf("resume %s: touch: %w", s.id, touched.error());
  PrintNotices(*env.seams.err, notices);
  if (Error e = env.launcher.Launch(sys::Context::Background(), s); !e.ok()) return Errorf("resume %s: %w", s.id, e);
  return Error();
}

void AddResumeActions(Actions& a, Deps& d) {
  a["resume"] = [&d](cli::Invocation& inv) {
    // At most a filter before "--"; what follows it goes to the engine.
    const std::size_t before =
        inv.args_len_at_dash < 0 ? inv.args.size() : static_cast<std::size_t>(inv.args_len_at_dash);
    // args_len_at_dash is negative when no -- was typed. With args {evi, -warp, 5} and a value of
    // 1, before is 1, the filter is evi and the engine gets -warp 5.
    if (before > 1) return Errorf("accepts at most 1 arg(s), received %d", before);
    std::vector<std::string> engine_args(inv.args.begin() + static_cast<std::ptrdiff_t>(before), inv.args.end());
    sessions::Manager mgr(*d.fs, d.paths.SessionsDir(), *d.clock);
    ProductionLauncher launcher(d.paths, *d.fs, *d.exec, *d.registry, *inv.out, std::move(engine_args));
    launcher.KeepChangesIn(mgr);
    Deps s = d;  // this run's streams in place
    s.out = inv.out;
    s.err = inv.err;
    ResumeEnv env{s, mgr, launcher};
    ResumeOptions opts{before == 1 ? inv.args[0] : "", inv.Switch("yes"), inv.Switch("dry-run")};
    return RunResume(env, opts);
  };
}

}  // namespace gorvik::cmd
