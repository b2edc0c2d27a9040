// The "play" command: find, fetch, catalog and launch a WAD in one go.
#include "client/cmd/gorvik/play.h"

#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/nomatch.h"
#include "client/cmd/gorvik/playargs.h"
#include "client/cmd/gorvik/sessiondiff.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

Error runPlayRequest(Deps& d, cli::Invocation& inv, const play::Request& req, play::Outcome& outcome) {
  download::CLIConfirmer yes_confirm;
  // The bundle whole; this run's confirmer and streams in place.
  Deps s = d;
  s.confirm = ConfirmerFor(d, req.yes, yes_confirm);
  s.out = inv.out;
  s.err = inv.err;
  auto wired = play::wiring::NewPlayer(s);
  if (!wired.ok()) return wired.error();
  Error err = (*wired)->player().Run(sys::Context(), req, outcome);
  if (!err.ok()) renderNoMatch(*inv.out, outcome);
  return err;
}

namespace {

Error runPlay(Deps& d, cli::Invocation& inv) {
  auto args = splitPlayArgs(inv.args, inv.args_len_at_dash);
  if (!args.ok()) return args.error();
  play::Request req;
  req.input = args->input;
  req.extra_inputs = args->extra_inputs;
  req.raw_args = args->engine_args;
  req.profile = inv.Text("profile");
  std::tie(req.override_eng, req.override_ver) = play::parseEngineRef(inv.Text("engine"));
  if (!inv.Text("version").empty()) req.override_ver = inv.Text("version");
  req.override_iwad = inv.Text("iwad");
  req.dry_run = inv.Switch("dry-run");
  req.yes = inv.Switch("yes");
  req.search = inv.Switch("search");

  play::Outcome outcome;
  Error err = runPlayRequest(d, inv, req, outcome);
  if (!outcome.notice.empty()) *inv.out << outcome.notice << "\n";
  const launcher::SessionResult& session = outcome.session;
  const bool hasReport = !session.Diff.empty() || !session.SnapshotWarning.empty();
  if (outcome.ran || (!err.ok() && hasReport)) {
    auto cfg = d.LoadConfig();
    const bool suppress = inv.Switch("no-diff") || (cfg.ok() && cfg->show_session_diff == false);
    printSessionDiff(*inv.out, session, suppress, inv.Switch("full-diff"));
  } else if (err.ok()) {
    *inv.out << Sprintf("%s \u2014 %s\n", outcome.name, outcome.status);
  }
  return err;
}

}  // namespace

void AddPlayActions(Actions& a, Deps& d) {
  a["play"] = [&d](cli::Invocation& inv) { return runPlay(d, inv); };
}

}  // namespace gorvik::cmd
