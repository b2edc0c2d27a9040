// The "play" command: find, fetch, catalog and launch a WAD in one go.
#include "client/cmd/gorvik/play.h"

#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/nomatch.h"
#include "client/cmd/gorvik/playargs.h"
#include "client/cmd/gorvik/repair.h"
#include "client/cmd/gorvik/sessiondiff.h"
#include "client/internal/namedfile/namedfile.h"
#include "client/internal/wads/name.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

namespace {

// What the request needs, loaded before anything is asked, fetched or
// installed, so that a damaged file is named with its repair before any work
// starts: config.toml, state.json, the record of a cataloged WAD the input
// names and, for a launch, the profile.
Error LoadWhatPlayNeeds(Deps& d, const play::Request& req) {
  auto cfg = LoadOwnConfig(d);
  if (!cfg.ok()) return cfg.error();
  if (auto st = LoadOwnState(d); !st.ok()) return st.error();
  if (!req.search && req.extra_inputs.empty()) {
    if (const std::string name = wads::CanonicalName(req.input); !name.empty() && name == req.input) {
      if (auto file = namedfile::Resolve(*d.fs, d.paths.WADsDir(), name, ".toml"); file.ok()) {
        if (auto m = LoadOwnRecord(d, name, *file); !m.ok()) return m.error();
      }
    }
  }
  // Cataloging alone (wad fetch, a recommended install) applies no profile.
  const bool launches = !req.store_overrides && !req.curated;
  if (launches) return CheckProfile(d, *cfg, req.profile);
  return Error();
}

}  // namespace

Error RunPlayRequest(Deps& d, cli::Invocation& inv, const play::Request& req, play::Outcome& outcome) {
  if (Error e = LoadWhatPlayNeeds(d, req); !e.ok()) return e;
  download::CLIConfirmer yes_confirm;
  // The bundle whole; this run's confirmer and streams in place.
  Deps s = d;
  s.confirm = ConfirmerFor(d, req.yes, yes_confirm);
  s.out = inv.out;
  s.err = inv.err;
  auto wired = play::wiring::NewPlayer(s);
  if (!wired.ok()) return wired.error();
  Error err = (*wired)->GetPlayer().Run(sys::Context(), req, outcome);
  if (!err.ok()) RenderNoMatch(*inv.out, outcome);
  return err;
}

namespace {

Error RunPlay(Deps& d, cli::Invocation& inv) {
  auto args = SplitPlayArgs(inv.args, inv.args_len_at_dash);
  if (!args.ok()) return args.error();
  play::Request req;
  req.input = args->input;
  req.extra_inputs = args->extra_inputs;
  req.raw_args = args->engine_args;
  req.profile = inv.Text("profile");
  std::tie(req.override_eng, req.override_ver) = play::ParseEngineRef(inv.Text("engine"));
  if (!inv.Text("version").empty()) req.override_ver = inv.Text("version");
  req.override_iwad = inv.Text("iwad");
  req.dry_run = inv.Switch("dry-run");
  req.show_plan = req.dry_run;
  req.full = inv.Switch("full");
  req.yes = inv.Switch("yes");
  req.search = inv.Switch("search");

  play::Outcome outcome;
  Error err = RunPlayRequest(d, inv, req, outcome);
  if (!outcome.notice.empty()) *inv.out << outcome.notice << "\n";
  const launcher::SessionResult& session = outcome.session;
  const bool hasReport = !session.diff.empty() || !session.snapshot_warning.empty();
  if (outcome.ran || (!err.ok() && hasReport)) {
    auto cfg = LoadOwnConfig(d);
    const bool suppress = inv.Switch("no-diff") || (cfg.ok() && cfg->show_session_diff == false);
    const std::string profile = !req.profile.empty() ? req.profile : cfg.ok() ? cfg->default_profile : "";
    PrintSessionDiff(*inv.out, NoteNoEffectOnce(*d.fs, d.paths.StateFile(), session, profile), suppress,
                     inv.Switch("full-diff"), outcome.ran ? kAdoptHint : "");
  } else if (err.ok() && !outcome.name.empty()) {
    *inv.out << Sprintf("%s \u2014 %s\n", outcome.name, outcome.status);
  } else if (err.ok() && outcome.notice.empty()) {
    *inv.out << "Nothing cataloged (cancelled)\n";  // the pick was cancelled
  }
  return err;
}

}  // namespace

void AddPlayActions(Actions& a, Deps& d) {
  a["play"] = [&d](cli::Invocation& inv) { return RunPlay(d, inv); };
}

}  // namespace gorvik::cmd
