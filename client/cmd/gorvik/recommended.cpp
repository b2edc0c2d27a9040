// The "wad recommended" commands: list the curated WADs, install one.
#include <ostream>

#include "client/cmd/gorvik/columns.h"
#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/play.h"
#include "client/cmd/gorvik/repair.h"
#include "client/cmd/gorvik/server.h"
#include "client/internal/recommended/recommended.h"
#include "client/internal/state/state.h"
#include "shared/base/format.h"

namespace gorvik::cmd {
namespace {

// Gives List and Install the same catalog. Where it came from, if not the server, is noted on the
// error stream, apart from the listing itself.
Result<std::vector<wadmeta::WAD>> RecommendedEntries(Deps& d, cli::Invocation& inv) {
  auto cfg = LoadOwnConfig(d);
  if (!cfg.ok()) return cfg.error();
  const std::string url = cfg->WADsURL();  // "" without a server: no network attempt
  ServerClient sc(d, url, *inv.out);
  recommended::Provider p;
  p.catalog_url = url;
  // The provider only points to this client and to the file system, so sc has to live until
  // Entries has returned.
  p.http = &sc.client;
  p.fs = d.fs;
  p.cache_path = d.paths.RecommendedCacheFile();
  auto got = p.Entries(sys::Context());
  if (!got.ok()) return got.error();
  // Tested before the source: without a URL no server was tried, and the second message would
  // wrongly call it unreachable.
  if (url.empty()) {
    *inv.err << "(no gorvik server is configured — showing " << got->source
             << " catalog; set one with `gorvik config set server_url https://…`)\n";
  } else if (got->source != "server") {
    *inv.err << "(server unreachable — showing " << got->source << " catalog)\n";
  }
  // Moved out of the local result, so the caller owns the entries and may keep pointers into them
  // while its vector lives.
  return std::move(got->wads);
}

Error List(Deps& d, cli::Invocation& inv) {
  auto wads = RecommendedEntries(d, inv);
  if (!wads.ok()) return wads.error();
  // The state only fills the last column. If it cannot be loaded, the list is still printed and no
  // WAD is marked as installed.
  auto st = state::Load(*d.fs, d.paths.StateFile());
  Columns cols;
  cols.Write("NAME\tTITLE\tYEAR\tIWAD\tENGINE\tINSTALLED\n");
  for (const wadmeta::WAD& w : *wads) {
    const wadmeta::Entry& e = w.entry;
    bool installed = false;
    if (st.ok()) {
      // A WAD counts as installed when the state has an entry of exactly the same name.
      for (const auto& entry : st->wads) installed = installed || entry.name == e.name;
    }
    // The tabs must match the six headings above. The discovery-only mark has no tab before it and
    // so stays in the NAME column, and catalog texts pass through Printable on their way out.
    cols.Write(Sprintf("%s%s\t%s\t%s\t%s\t%s\t%s\n", Printable(e.name), w.installable ? "" : " (discovery-only)",
                       Printable(e.title), Printable(e.year), Printable(e.iwad), Printable(e.engine),
                       installed ? "yes" : ""));
  }
  return cols.Flush(*inv.out);
}

// Turns a catalog entry into a play request that catalogs the WAD without starting it, and runs it
// through the same path as the play command.
Error Install(Deps& d, cli::Invocation& inv) {
  const std::string name = inv.args[0];
  auto wads = RecommendedEntries(d, inv);
  if (!wads.ok()) return wads.error();
  const wadmeta::WAD* found = nullptr;
  for (const wadmeta::WAD& w : *wads) {
    // The pointer refers into *wads, which therefore has to stay alive and unchanged until the
    // request is built. If a name occurred twice, the last entry would be taken.
    if (w.entry.name == name) found = &w;
  }
  if (!found) return Errorf("%q is not a recommended WAD (see `gorvik wad recommended`)", name);
  // Refused before a request is made, so nothing is fetched for an entry that is only listed for
  // discovery.
  if (!found->installable) {
    return Errorf("%q is discovery-only — it hasn't been verified for one-click install yet", name);
  }
  const wadmeta::Entry& e = found->entry;
  play::Request req;
  req.input = e.install;
  req.dry_run = true;
  req.search = true;
  req.assume_draft_ok = true;
  // -y approves the download host (the install path names one file); a
  // missing IWAD stand-in or engine is still asked about, or named with the
  // command that installs it when there is no console.
  req.yes = inv.Switch("yes");
  req.ask_before_installs = true;
  // Carries the catalog's own details and checksum into the request. Having it set also makes
  // RunPlayRequest skip the profile check, which is meant for launches.
  req.curated = play::CuratedMeta{.name = e.name,
                                  .title = e.title,
                                  .author = e.author,
                                  .year = e.year,
                                  .engine = e.engine,
                                  .iwad = e.iwad,
                                  .sha256 = e.sha256};
  play::Outcome outcome;
  if (Error err = RunPlayRequest(d, inv, req, outcome); !err.ok()) {
    // The outcome is read even after an error. If the WAD was not cataloged, the error is the
    // command's result; otherwise it becomes a warning and the command succeeds.
    if (!outcome.cataloged) return err;
    // Installing did its job; what the WAD still lacks to run is a warning.
    *inv.err << Sprintf("gorvik: warning: %s cannot run yet: %v (set it with `gorvik wad edit %s`)\n", outcome.name,
                        err, outcome.name);
  }
  *inv.out << "Installed " << outcome.name << "\n";
  return Error();
}

}  // namespace

void AddRecommendedActions(Actions& a, Deps& d) {
  // The bare command and its list form share one function, so they print the same.
  a["wad recommended"] = [&d](cli::Invocation& inv) { return List(d, inv); };
  a["wad recommended list"] = [&d](cli::Invocation& inv) { return List(d, inv); };
  a["wad recommended install"] = [&d](cli::Invocation& inv) { return Install(d, inv); };
}

}  // namespace gorvik::cmd
