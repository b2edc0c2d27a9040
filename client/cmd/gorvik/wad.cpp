// The "wad" catalog commands: list, show, edit, fetch and remove.
#include <ostream>

#include "client/cmd/gorvik/columns.h"
#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/play.h"
#include "client/cmd/gorvik/repair.h"
#include "client/cmd/gorvik/server.h"
#include "client/internal/namedfile/namedfile.h"
#include "client/internal/profilemgr/profilemgr.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wads/metadata.h"
#include "client/internal/wads/name.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

// Finds the catalog record a typed name means. The name is checked before it is used in a path,
// then looked up as typed and, if that finds nothing, in its ASCII spelling.
Result<std::string> FindWADFile(Deps& d, const std::string& name) {
  if (Error e = play::wiring::CheckTypedName(name); !e.ok()) return e;
  auto file = namedfile::Resolve(*d.fs, d.paths.WADsDir(), name, ".toml");
  // A name typed with the letters the catalog turned into ASCII.
  if (const std::string ascii = wads::TypedCatalogName(name);
      !file.ok() && file.error().Is(errs::kNotExist) && !ascii.empty() && ascii != name) {
    // Tried only after a kNotExist; any other failure of the first lookup is returned as it is.
    if (auto other = namedfile::Resolve(*d.fs, d.paths.WADsDir(), ascii, ".toml"); other.ok()) return other;
  }
  // When both lookups miss, the error is the one for the name as typed.
  return file;
}

namespace {

namespace fp = sys::filepath;

// Rows come from the state file and their details from each WAD's record, so a WAD whose record is
// missing or damaged still gets a row.
Error RunList(Deps& d, cli::Invocation& inv) {
  auto st = LoadOwnState(d);
  if (!st.ok()) return st.error();
  if (st->wads.empty()) {
    *inv.out << "(no WADs cataloged; try `gorvik play <name>`)\n";
    return Error();
  }
  Columns cols;
  cols.Write("Name\tEngine\tIWAD\tTitle\n");
  for (const auto& w : st->wads) {
    // "?" stays when no record could be read; "-" means the record was read but the field is
    // empty.
    std::string engine = "?", iwad = "?", title;
    // Names in the state file are checked too, before WADFile makes a path of them.
    if (Error e = play::wiring::CheckTypedName(w.name); !e.ok()) {
      *inv.err << Sprintf("gorvik: wad %s: %v\n", Printable(w.name), e);
    } else if (auto m = wads::Load(*d.fs, d.paths.WADFile(w.name)); m.ok()) {
      engine = m->launch.engine.empty() ? "-" : m->launch.engine;
      iwad = m->launch.iwad.empty() ? "-" : m->launch.iwad;
      title = m->title;
    } else if (!m.error().Is(errs::kNotExist)) {
      // A damaged record is named, and the rest still lists.
      *inv.err << Sprintf("gorvik: %v\n", m.error());
    }
    // Record fields may be hand-edited: nothing in them reaches the
    // terminal as a control sequence, nor breaks a row.
    cols.Write(Sprintf("%s\t%s\t%s\t%s\n", Printable(w.name), Printable(engine), Printable(iwad), Printable(title)));
  }
  // The table gets its stream only here, so warnings from the loop are written before it.
  return cols.Flush(*inv.out);
}

// Prints the record's text without parsing it, so a damaged one can still be looked at.
Error RunShow(Deps& d, cli::Invocation& inv) {
  auto file = FindWADFile(d, inv.args[0]);
  if (!file.ok()) return file.error();
  auto text = d.fs->ReadFile(*file);
  if (!text.ok()) return text.error();
  *inv.out << *text << "\n";
  return Error();
}

// Opens the record unparsed, which lets a damaged one be repaired by hand.
Error RunEdit(Deps& d, cli::Invocation& inv) {
  auto file = FindWADFile(d, inv.args[0]);
  if (!file.ok()) return file.error();
  return profilemgr::RunEditor(*d.exec, *d.env, *file);
}

// Fetching is a play request with dry_run and store_overrides set, sent down the same path as
// play.
Error RunFetch(Deps& d, cli::Invocation& inv) {
  play::Request req;
  req.input = inv.args[0];
  // "dsda-doom@0.28.1" names an engine and its version.
  std::tie(req.override_eng, req.override_ver) = play::ParseEngineRef(inv.Text("engine"));
  req.override_iwad = inv.Text("iwad");
  req.yes = inv.Switch("yes");
  req.dry_run = true;
  req.store_overrides = true;
  play::Outcome outcome;
  if (Error e = RunPlayRequest(d, inv, req, outcome); !e.ok()) {
    // The outcome is read even after an error: if the WAD was cataloged, the error becomes a
    // warning and the command still succeeds.
    if (!outcome.cataloged) return e;
    // Fetching did its job; what the WAD still lacks to run is a warning.
    *inv.err << Sprintf("gorvik: warning: %s cannot run yet: %v (set it with `gorvik wad edit %s`)\n", outcome.name, e,
                        outcome.name);
  }
  // Cancelling is not an error. The message names the WAD if it is known, else gives the notice,
  // else a fixed text.
  if (outcome.status == "user-cancelled") {
    *inv.out << (!outcome.name.empty()     ? Sprintf("%s \u2014 user-cancelled", outcome.name)
                 : !outcome.notice.empty() ? outcome.notice
                                           : std::string("Nothing cataloged (cancelled)"))
             << "\n";
    return Error();
  }
  *inv.out << Sprintf("Cataloged %s\n", outcome.name);
  return Error();
}

// Removes the record, then the data directory, then the state entry. The entry goes last because
// it holds the directory's path: if an earlier step fails, a second run can still find it.
Error RunRemove(Deps& d, cli::Invocation& inv) {
  const std::string& name = inv.args[0];
  if (Error e = play::wiring::CheckTypedName(name); !e.ok()) return e;
  auto st = LoadOwnState(d);
  if (!st.ok()) return st.error();
  // Only a directory inside the catalog's data directory is ever deleted.
  std::string dir;
  // With no entry, or with --keep-files, dir stays empty and no data is deleted.
  if (auto entry = st->FindWad(name); entry && !inv.Switch("keep-files")) {
    const std::string root = d.paths.WADsDataDir();
    // The root itself is excluded, as deleting it would take every WAD's data. With root /d/wads,
    // /d/wads/x qualifies, while /d/wads/ and /d/wads/x/.. both clean to the root and are left
    // alone.
    if (fp::Within(root, entry->dir) && fp::Clean(entry->dir) != fp::Clean(root)) {
      dir = entry->dir;
    } else {
      *inv.err << Sprintf("gorvik: wad remove: left %s in place (outside %s)\n", entry->dir, root);
    }
  }
  auto file = namedfile::Resolve(*d.fs, d.paths.WADsDir(), name, ".toml");
  // A missing record is fine, since the data and state entry may remain; any other failure stops
  // before anything is deleted.
  if (!file.ok() && !file.error().Is(errs::kNotExist)) return file.error();
  if (file.ok()) {
    // A record that vanished since the lookup counts as removed.
    if (Error e = d.fs->Remove(*file); !e.ok() && !e.Is(errs::kNotExist)) return e;
  }
  if (!dir.empty()) {
    if (Error e = d.fs->RemoveAll(dir); !e.ok()) return e;
  }
  return state::Update(*d.fs, d.paths.StateFile(), [&](state::State& s) {
    s.RemoveWad(name);
    return Error();
  });
}

}  // namespace

// Each action holds d by reference, so d must outlive the map.
void AddWADActions(Actions& a, Deps& d) {
  a["wad list"] = [&d](cli::Invocation& inv) { return RunList(d, inv); };
  a["wad show"] = [&d](cli::Invocation& inv) { return RunShow(d, inv); };
  a["wad edit"] = [&d](cli::Invocation& inv) { return RunEdit(d, inv); };
  a["wad fetch"] = [&d](cli::Invocation& inv) { return RunFetch(d, inv); };
  a["wad remove"] = [&d](cli::Invocation& inv) { return RunRemove(d, inv); };
}

}  // namespace gorvik::cmd
