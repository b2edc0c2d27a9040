// The "launch" command: an installed engine with a profile and an IWAD,
// outside the WAD catalog.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/repair.h"
#include "client/cmd/gorvik/sessiondiff.h"
#include "client/internal/engines/overrides/overrides.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

namespace {

// Prints the command line and the text of each config file. A file is shown in the directory of
// config_path: with /a/b/x.cfg there, a file y.cfg is headed "y.cfg -> /a/b/y.cfg".
void WriteDryRun(std::ostream& out, const launcher::Plan& plan) {
  out << "DRY RUN\n";
  out << "argv: [" << sys::shell::Command(plan.argv) << "]\n";
  for (const engines::ConfigFile& f : plan.configs) {
    out << Sprintf("=== %s -> %s ===\n%s\n", f.name, sys::filepath::Join(sys::filepath::Dir(plan.config_path), f.name),
                   f.contents);
  }
}

// Collects and checks all parts of a launch before the launcher is built, returning at the first
// that fails: config, IWAD name, engine, profile, state, and whether the profile fits the version.
Error RunLaunch(Deps& d, cli::Invocation& inv) {
  const std::string& engineArg = inv.args[0];
  // Needs at least one argument, the engine. With "dsda-doom -warp 1" the extra arguments are
  // -warp and 1.
  const std::vector<std::string> extra(inv.args.begin() + 1, inv.args.end());

  auto cfg = LoadOwnConfig(d);
  if (!cfg.ok()) return cfg.error();
  // An option with empty text counts as not given, and the config's default takes its place. The
  // same holds for the IWAD below.
  const std::string profileName = inv.Text("profile").empty() ? cfg->default_profile : inv.Text("profile");
  const std::string iwadName = inv.Text("iwad").empty() ? cfg->default_iwad : inv.Text("iwad");
  if (iwadName.empty()) {
    return Error::New(
        "launch: no IWAD specified and no default_iwad in config (set with `gorvik config set default_iwad <name>` "
        "or pass --iwad)");
  }
  // Lower case is used for the lookup only; messages repeat what the player typed.
  const engines::Engine* engine = d.registry->Get(strs::ToLower(engineArg));
  if (!engine) return Errorf("unknown engine %q (known: %v)", engineArg, d.registry->IDs());

  auto profile = profiles::Resolve(*d.fs, d.paths.ProfilesDir(), profileName);
  if (!profile.ok()) return profile.error();
  const std::string& version = inv.Text("version");
  // The profile is matched against the version that will run.
  auto st = LoadOwnState(d);
  if (!st.ok()) return st.error();
  // A given --version wins, else the engine's current version from the state. With neither,
  // running stays empty and is matched that way.
  std::string running = version;
  if (auto it = st->engines.find(engine->ID()); running.empty() && it != st->engines.end()) {
    running = it->second.current;
  }
  auto applies = profiles::AppliesToEngine(*profile, engineArg, running);
  if (!applies.ok()) return applies.error();
  if (!*applies) return Errorf("launch: profile %q does not apply to %s", profileName, engineArg);
  const registry::Registry& reg = *d.registry;
  // Override ids are lower-cased like the engine argument, so their spelling in the profile may
  // vary in case.
  auto lookup = [&reg](const std::string& id) -> const engines::Runner* { return reg.Get(strs::ToLower(id)); };
  if (Error e = engines::overrides::Validate(lookup, reg.IDs(), *profile); !e.ok()) return e;

  launcher::Request req;
  req.engine = engine;
  // This is the option as given, possibly empty, and not the running version worked out above for
  // the profile check.
  req.version = version;
  // Moved only after the checks have read it; *profile must not be used below this line.
  req.profile = std::move(*profile);
  req.iwad_name = iwadName;
  req.extra_args = extra;
  launcher::Launcher l = launcher::BuildDefault(*d.fs, d.paths, *d.exec);

  // A dry run uses the same request as a real launch but returns before Launch, so there is no
  // session diff to print.
  if (inv.Switch("dry-run")) {
    auto plan = l.DryRun(sys::Context(), req);
    if (!plan.ok()) return plan.error();
    WriteDryRun(*inv.out, *plan);
    return Error();
  }
  auto [result, err] = l.Launch(sys::Context(), req);
  const bool suppress = inv.Switch("no-diff") || cfg->show_session_diff == false;
  // Printed before err is returned, so that a session that ended in an error still shows what it
  // changed.
  PrintSessionDiff(*inv.out, result, suppress, inv.Switch("full-diff"));
  return err;
}

}  // namespace

void AddLaunchActions(Actions& a, Deps& d) {
  a["launch"] = [&d](cli::Invocation& inv) { return RunLaunch(d, inv); };
}

}  // namespace gorvik::cmd
