// The "doctor" command.
#include "client/cmd/gorvik/doctor.h"

#include <map>
#include <optional>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/found.h"
#include "client/cmd/gorvik/repair.h"
#include "client/internal/config/config.h"
#include "client/internal/configdiff/text.h"
#include "client/internal/engines/engine.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/initflow/initflow.h"
#include "client/internal/installer/linked.h"
#include "client/internal/launcher/fixes.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/namedfile/namedfile.h"
#include "client/internal/profilemgr/profilemgr.h"
#include "client/internal/profiles/file.h"
#include "client/internal/resetflow/resetflow.h"
#include "client/internal/sessions/manager.h"
#include "client/internal/state/state.h"
#include "client/internal/statusbar/statusbar.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "client/internal/wads/inspect/gather.h"
#include "client/internal/wads/metadata.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

// Sets loaded_ before listing, so a directory that cannot be listed is not tried again: the set
// stays empty and Has answers false from then on. Folders inside the inner folders are not
// entered.
void DownloadDigests::Load() {
  loaded_ = true;
  auto entries = fs_.ReadDir(dir_);
  if (!entries.ok()) return;
  for (const auto& e : *entries) {
    const std::string path = sys::filepath::Join(dir_, e.name);
    std::vector<std::string> files;
    if (!e.is_dir) {
      files.push_back(path);
    } else if (auto inner = fs_.ReadDir(path); inner.ok()) {
      for (const auto& f : *inner)
        if (!f.is_dir) files.push_back(sys::filepath::Join(path, f.name));
    }
    for (const auto& f : files) {
      // Counts attempts: a file that cannot be read raises hashed_ but adds no digest, and two
      // files with the same bytes count as two and leave one digest.
      ++hashed_;
      if (auto sum = fsutil::Sha256File(fs_, f); sum.ok()) digests_.insert(*sum);
    }
  }
}

// The first call pays for hashing the whole cache; later calls are set lookups. Files added to the
// directory after that are not seen.
bool DownloadDigests::Has(const std::string& digest) {
  if (!loaded_) Load();
  return digests_.contains(digest);
}

// The empty digest is answered before Has is called, so WADs without a recorded digest never cause
// the cache to be hashed. CheckWADs uses the result as an array index, so the three values must
// stay 0, 1 and 2.
int VerifyWadArchive(DownloadDigests& downloads, const std::string& expected) {
  if (expected.empty()) return 2;
  return downloads.Has(expected) ? 0 : 1;
}

// Only lists; nothing is removed here. Directories that cannot be read are passed over without an
// error, so an empty result means nothing was found, not that every place could be searched.
Leftovers FindLeftovers(sys::FS& fs, const platform::Paths& paths, const std::string& temp_dir) {
  using sys::filepath::Join;
  std::vector<std::string> dirs = {paths.data,           paths.IWADsDir(),   paths.EnginesDir(), paths.ProfilesDir(),
                                   paths.DownloadsDir(), paths.DerivedDir(), paths.WADsDir(),    paths.SessionsDir()};
  // When both paths are the same directory it is searched once, or each temporary file in it would
  // be listed twice. Otherwise config goes in right after data.
  if (paths.config != paths.data) dirs.insert(dirs.begin() + 1, paths.config);
  // Downloads are kept one folder per address or local file.
  if (auto entries = fs.ReadDir(paths.DownloadsDir()); entries.ok()) {
    for (const auto& e : *entries) {
      if (e.is_dir) dirs.push_back(Join(paths.DownloadsDir(), e.name));
    }
  }
  Leftovers out;
  for (const auto& dir : dirs) {
    for (auto& t : fsutil::StaleTemps(fs, dir)) out.files.push_back(std::move(t));
  }
  auto addDirs = [&](const std::string& dir, std::string_view prefix) {
    for (auto& t : fsutil::StaleTempDirs(fs, dir, prefix)) out.dirs.push_back(std::move(t));
  };
  addDirs(temp_dir, "gorvik-");
  addDirs(paths.DownloadsDir(), "freedoom-staged");
  if (auto engines = fs.ReadDir(paths.EnginesDir()); engines.ok()) {
    for (const auto& e : *engines) {
      if (!e.is_dir) continue;
      const std::string engine = Join(paths.EnginesDir(), e.name);
      // Staging folders of an install sit beside the version directories and start with a dot,
      // which is why the version loop below passes over such names.
      addDirs(engine, ".");
      // Each version directory holds the engine's configuration file.
      auto versions = fs.ReadDir(engine);
      if (!versions.ok()) continue;
      for (const auto& v : *versions) {
        if (!v.is_dir || v.name.starts_with(".")) continue;
        for (auto& copy : launcher::StaleConfigCopies(fs, Join(engine, v.name))) {
          // A copy whose size cannot be read is still listed, with size 0, so that it does not
          // drop out of the report.
          auto info = fs.Stat(copy);
          out.config_copies.push_back({copy, info.ok() ? info->size : 0});
        }
      }
    }
  }
  return out;
}

namespace {

// How a linked binary differs from its record, or "" when it does not (or
// cannot be compared).
std::string LinkedChange(const LinkedChecker& linked, const std::string& id, const state::EngineInstall& inst) {
  if (!linked) return "";
  auto c = linked(id, inst);
  // Gives "" for a failed check, an unchanged binary, or a changed one that still reports the
  // recorded version. With 0.28.3 on record, a rebuilt binary that reports 0.28.3 is no change
  // worth a line, while one that reports 0.29.0 goes on to the message below.
  if (!c.ok() || !c->changed || c->reported == inst.version) return "";
  if (!c->reported.empty()) {
    return Sprintf("it now reports version %s (the next launch records it and renders for it)", c->reported);
  }
  // From here the binary changed but reported no version. An error from asking is shown; without
  // one, the binary is of a kind that cannot be asked.
  if (!c->ask_error.ok()) return Sprintf("it did not tell its version (%v)", c->ask_error);
  return "it cannot be asked for its version (the next launch keeps rendering for " + inst.version + ")";
}

using sys::filepath::Join;

// One doctor run: what the checks share, and the lines they print. Only
// FAIL lines count as problems.
struct Doctor {
  // The references are borrowed from RunDoctor's caller, so a Doctor must not outlive that call.
  sys::FS& fs;
  const platform::Paths& paths;
  const BinaryResolver& resolve;
  std::ostream& out;
  const LinkedChecker& linked;
  int problems = 0;
  bool set_up = true;                               // every directory is there
  // Stays empty when the load fails. Later checks test it and skip what depends on it, so one
  // damaged file gives one FAIL line and not a row of them.
  std::optional<config::Config> cfg{};              // when config.toml loads
  std::optional<state::State> st{};                 // when state.json loads
  std::map<std::string, wads::Metadata> records{};  // the WAD records that load, by name

  template <class... A>
  void Ok(std::string_view fmt, const A&... a) {
    out << "ok   " << Sprintf(fmt, a...) << "\n";
  }
  template <class... A>
  void Warn(std::string_view fmt, const A&... a) {
    out << "WARN " << Sprintf(fmt, a...) << "\n";
  }
  template <class... A>
  void Fail(std::string_view fmt, const A&... a) {
    out << "FAIL " << Sprintf(fmt, a...) << "\n";
    ++problems;
  }
};

// Goes through all the directories even after one is missing, so each missing one gets its own
// line and counts as its own problem. This is the only check that clears set_up.
void CheckDirs(Doctor& d) {
  const std::pair<const char*, std::string> dirs[] = {
      {"data dir", d.paths.data},        {"config dir", d.paths.config},          {"engines dir", d.paths.EnginesDir()},
      {"iwads dir", d.paths.IWADsDir()}, {"profiles dir", d.paths.ProfilesDir()},
  };
  for (const auto& [label, path] : dirs) {
    if (d.fs.Stat(path).ok()) {
      d.Ok("%s: %s", label, path);
    } else {
      d.Fail("%s: %s missing", label, path);
      d.set_up = false;
    }
  }
}

void CheckDefaultProfile(Doctor& d) {
  // On a set-up with missing directories CheckDirs has already printed the cause, so nothing is
  // tried here. Success prints nothing.
  if (!d.set_up) return;
  if (Error e = initflow::EnsureDefaultProfile(d.fs, d.paths); !e.ok()) d.Fail("default profile: %v", e);
}

// Leftovers are warnings: they do not raise the problem count, so they cannot make the command
// fail by themselves.
void CheckLeftovers(Doctor& d) {
  const Leftovers left = FindLeftovers(d.fs, d.paths, inspect::SystemTempDir());
  for (const auto& t : left.files) {
    d.Warn("temporary file left by an interrupted command: %s (%s; `gorvik clean` removes it)", t.path,
           resetflow::HumanBytes(t.size));
  }
  for (const auto& t : left.dirs) {
    d.Warn("temporary folder left by an interrupted command: %s (%s; `gorvik clean` removes it)", t.path,
           resetflow::HumanBytes(t.size));
  }
  for (const auto& t : left.config_copies) {
    d.Warn("copy of an engine configuration file that is gone: %s (%s; `gorvik clean` removes it)", t.path,
           resetflow::HumanBytes(t.size));
  }
}

// On failure d.cfg stays empty, and CheckStatusBars then skips the configured defaults but still
// checks the bars named in WAD records.
void CheckConfig(Doctor& d) {
  auto cfg = config::Load(d.fs, d.paths.ConfigFile());
  if (!cfg.ok()) {
    d.Fail("config.toml: %v", WithRepair(d.paths, OwnFile::kConfig, "", cfg.error()));
    return;
  }
  d.cfg = std::move(*cfg);
  d.Ok("config.toml");
}

// On failure d.st stays empty: the engine and IWAD checks return at once, while CheckWADs still
// reads the record files it finds on disk.
void CheckState(Doctor& d) {
  auto st = state::Load(d.fs, d.paths.StateFile());
  if (!st.ok()) {
    d.Fail("state.json: %v", WithRepair(d.paths, OwnFile::kState, "", st.error()));
    return;
  }
  d.st = std::move(*st);
  d.Ok("state.json");
}

// Each installed version gets one line. Linked installs are checked at their recorded binary path
// and leave the loop body early; the others have their directory worked out first and their binary
// path from the resolver.
void CheckEngines(Doctor& d) {
  if (!d.st) return;
  for (const auto& [id, entry] : d.st->engines) {
    for (const auto& inst : entry.versions) {
      if (!inst.binary.empty()) {
        // A linked binary lives outside gorvik's directories and can go
        // away with a package.
        if (!engines::IsExecutable(d.fs, inst.binary)) {
          d.Fail("engine %s@%s: linked binary missing or not executable (%s); to repair it, %s", id, inst.version,
                 inst.binary, installer::MissingBinaryFix(id, inst));
        } else if (std::string changed = LinkedChange(d.linked, id, inst); !changed.empty()) {
          d.Warn("engine %s@%s: the linked binary %s changed since gorvik last looked at it: %s", id, inst.version,
                 inst.binary, changed);
        } else {
          d.Ok("engine %s@%s (linked: %s)", id, inst.version, inst.binary);
        }
        continue;
      }
      auto dir = state::InstallDir(d.paths.EnginesDir(), id, inst);
      // Without a usable directory there is no path to look for, so the repair is to drop the
      // entry. The loop goes on with the next version.
      if (!dir.ok()) {
        d.Fail("%v; to repair it, remove the entry with `gorvik engine uninstall %s@%s`", dir.error(), id,
               inst.version);
        continue;
      }
      auto [binary, found] = d.resolve(id, *dir);
      if (!found) {
        // An engine without an adapter is only a warning, since its binary path cannot be worked
        // out and so cannot be called missing.
        d.Warn("engine %s@%s: no adapter registered for this engine", id, inst.version);
      } else if (!d.fs.Stat(binary).ok()) {
        d.Fail("engine %s@%s: binary missing (%s); to repair it, %s", id, inst.version, binary,
               installer::MissingBinaryFix(id, inst));
      } else {
        d.Ok("engine %s@%s", id, inst.version);
      }
    }
  }
}

// What the engine versions were found to ignore of the profile: said once
// after a launch, listed here for good.
void CheckNoEffect(Doctor& d) {
  if (!d.st) return;
  for (const auto& [id, entry] : d.st->engines) {
    for (const auto& inst : entry.versions) {
      if (inst.no_effect.empty()) continue;
      d.out << Sprintf("info engine %s@%s: no effect on this engine version (it does not know them), profile %q: %s\n",
                       id, inst.version, inst.no_effect_profile,
                       configdiff::Printable(strs::Join(inst.no_effect, ", ")));
    }
  }
}

void CheckIWADs(Doctor& d) {
  if (!d.st) return;
  // An absent IWAD list is treated as an empty one.
  for (const auto& iwad : d.st->iwads.value_or(std::vector<state::IWADEntry>{})) {
    auto path = state::IWADPath(d.paths.IWADsDir(), iwad);
    if (!path.ok()) {
      d.Fail("%v; to repair it, remove the entry with `%s`", path.error(),
             sys::shell::Command({"gorvik", "iwad", "remove", iwad.name}));
      continue;
    }
    // Reads and hashes the whole file, so the time this takes grows with the size of the IWADs.
    auto sum = fsutil::Sha256File(d.fs, *path);
    // A missing file is told apart from other read errors because only a missing one is mended by
    // importing again; the others show their own error. The test must come before the plain
    // failure branch, which would catch both.
    if (!sum.ok() && sys::IsNotExist(sum.error())) {
      d.Fail("iwad %s: its copy %s is gone; to repair it, %s", iwad.name, *path, launcher::ReimportFix(iwad));
    } else if (!sum.ok()) {
      d.Fail("iwad %s: %v", iwad.name, sum.error());
    } else if (*sum == iwad.sha256) {
      d.Ok("iwad %s", iwad.name);
    } else {
      // Different content is a warning and not a problem: the file is there and readable, it just
      // no longer matches its record.
      d.Warn("iwad %s: sha256 mismatch (file changed?)", iwad.name);
    }
  }
}

// A record that loads is kept for the later checks; a damaged one is named
// with its repair. Whether it loaded.
bool LoadRecord(Doctor& d, const std::string& name, const std::string& file) {
  auto m = wads::Load(d.fs, file);
  if (!m.ok()) {
    d.Fail("wad %s: %v", name, WithRepair(d.paths, OwnFile::kWADRecord, name, m.error()));
    return false;
  }
  // Called for its error alone; the sorted result is dropped. A record can parse and still list
  // files that cannot be sorted, and it is then kept out of d.records.
  if (auto files = wads::SortFiles(d.paths.WADDataDir(name), m->files); !files.ok()) {
    d.Fail("wad %s: %v; %s", name, files.error(), RepairText(d.paths, OwnFile::kWADRecord, name));
    return false;
  }
  // The record is moved into the map, so m must not be read after this. If the name is already
  // there, emplace keeps the earlier record.
  d.records.emplace(name, std::move(*m));
  return true;
}

// Works in two passes: first the WADs in state.json, then the record files on disk that the first
// pass did not name. When state.json did not load, the first pass is skipped and every record file
// falls to the second.
void CheckWADs(Doctor& d) {
  std::set<std::string> indexed;
  if (d.st) {
    // Shared by the whole loop so that the cache is hashed once for all WADs. Made inside the
    // loop, it would hash every download again for each WAD with a recorded digest.
    DownloadDigests downloads(d.fs, d.paths.DownloadsDir());
    for (const auto& wad : d.st->wads) {
      // Noted before the checks, so that a WAD that fails them is not reported a second time by
      // the pass over the files.
      indexed.insert(wad.name);
      const std::string toml = d.paths.WADFile(wad.name);
      // The first failure ends the checks of this WAD: with its directory missing the record is
      // not loaded, so its status bar is not checked later either.
      if (!d.fs.Stat(wad.dir).ok()) {
        d.Fail("wad %s: dir missing (%s)", wad.name, wad.dir);
      } else if (!d.fs.Stat(toml).ok()) {
        d.Fail("wad %s: TOML missing (%s)", wad.name, toml);
      } else if (LoadRecord(d, wad.name, toml)) {
        // The position is VerifyWadArchive's result: 0 is a match, 1 an archive not in the cache,
        // 2 no digest on record. A WAD without a digest gets 2 and prints "ok   wad NAME (no
        // recorded archive sha256)". All three are ok lines, since a cleared cache does no harm to
        // an installed WAD.
        static const char* const kOutcome[] = {"wad %s", "wad %s (archive not in download cache; sha256 check skipped)",
                                               "wad %s (no recorded archive sha256)"};
        d.Ok(kOutcome[VerifyWadArchive(downloads, wad.sha256_archive)], wad.name);
      }
    }
  }
  // Records the index does not know (it was deleted, say) are checked too.
  auto names = namedfile::List(d.fs, d.paths.WADsDir(), ".toml");
  if (!names.ok()) {
    d.Fail("wad records: %v", names.error());
    return;
  }
  for (const std::string& name : *names) {
    if (indexed.contains(name)) continue;
    // LoadRecord stands first because it must run even without a state: it reports damage and
    // fills d.records. The warning needs d.st, as without a loaded index nothing can be said to be
    // absent from it.
    if (LoadRecord(d, name, d.paths.WADFile(name)) && d.st) {
      d.Warn("wad %s: not in state.json (play it to catalog it again, or remove it with `gorvik wad remove %s`)", name,
             name);
    }
  }
}

// A profile passes only if its file loads and its effective form can be worked out too. The second
// step is tried only after the first succeeds, so each profile prints one line, with the first
// error met.
void CheckProfiles(Doctor& d) {
  auto names = namedfile::List(d.fs, d.paths.ProfilesDir(), ".toml");
  if (!names.ok()) {
    d.Fail("profiles: %v", names.error());
    return;
  }
  for (const std::string& name : *names) {
    const std::string file = Join(d.paths.ProfilesDir(), name + ".toml");
    Error err;
    if (auto p = profiles::Load(d.fs, file); !p.ok()) {
      err = p.error();
    } else if (auto eff = profilemgr::New(d.paths, d.fs).Effective(name); !eff.ok()) {
      err = eff.error();
    }
    if (!err.ok()) {
      d.Fail("profile %s: %v; %s", name, err, RepairText(d.paths, OwnFile::kProfile, name));
    } else {
      d.Ok("profile %s", name);
    }
  }
}

void CheckSessions(Doctor& d) {
  // Static, because the manager is handed a reference to the clock, which therefore has to outlive
  // it. It is made on the first run and shared by later ones.
  static const auto clock = sys::NewOSClock();
  sessions::Manager mgr(d.fs, d.paths.SessionsDir(), *clock);
  auto listing = mgr.List();
  if (!listing.ok()) {
    d.Fail("sessions: %v", listing.error());
    return;
  }
  // One damaged session does not hide the rest: each gets its own FAIL line, and the readable ones
  // are still counted below. With no sessions at all nothing is printed.
  for (const auto& bad : listing->damaged) {
    d.Fail("session %s: %v; to repair it, fix the file or remove it with `gorvik session rm -y %s`", bad.id, bad.err,
           bad.id);
  }
  if (!listing->sessions.empty()) d.Ok("sessions: %d recorded", static_cast<int>(listing->sessions.size()));
}

// Needs what CheckConfig and LoadRecord left behind, so it has to run after both.
void CheckStatusBars(Doctor& d) {
  if (d.cfg) {
    // The scope and flag texts bring their own leading space, so the general default can pass ""
    // for both. For engine gzdoom they are " for engine gzdoom" and " --engine gzdoom", and the
    // repair reads "clear-default --engine gzdoom".
    const auto defaultBar = [&](const std::string& scope, const std::string& flag, const std::string& file) {
      if (file.empty()) return;
      if (Error e = statusbar::CheckStored(d.fs, d.paths, file); !e.ok()) {
        d.Fail(
            "status bar default%s: %v; to repair it, set another with `gorvik wad statusbar set-default <file>%s` or "
            "clear it with `gorvik wad statusbar clear-default%s`",
            scope, e, flag, flag);
      } else {
        d.Ok("status bar default%s: %s", scope, file);
      }
    };
    defaultBar("", "", d.cfg->statusbar_default);
    for (const auto& [iwad, file] : d.cfg->status_bar_by_iwad) defaultBar(" for IWAD " + iwad, " --iwad " + iwad, file);
    for (const auto& [engine, file] : d.cfg->status_bar_by_engine) {
      defaultBar(" for engine " + engine, " --engine " + engine, file);
    }
  }
  for (const auto& [name, m] : d.records) {
    const std::string& bar = m.launch.statusbar;
    // A record that names no bar, or names the none value, has no stored file to look for. Bars
    // that are in order print nothing here, unlike the defaults above.
    if (bar.empty() || statusbar::IsNone(bar)) continue;
    if (Error e = statusbar::CheckStored(d.fs, d.paths, bar); !e.ok()) {
      d.Fail(
          "wad %s: %v; to repair it, set another with `gorvik wad statusbar set %s <file>` or clear it with `gorvik "
          "wad statusbar clear %s`",
          name, e, name, name);
    }
  }
}

// The checks in the order they run and print. A check that loads a file
// keeps it in the Doctor for the checks after it.
struct DoctorCheck {
  const char* what;
  void (*run)(Doctor&);
};
constexpr DoctorCheck kDoctorChecks[] = {
    {.what = "directories", .run = CheckDirs},
    {.what = "the default profile", .run = CheckDefaultProfile},
    {.what = "leftovers of interrupted commands", .run = CheckLeftovers},
    {.what = "config.toml", .run = CheckConfig},
    {.what = "state.json", .run = CheckState},
    {.what = "engines", .run = CheckEngines},
    {.what = "settings engines ignore", .run = CheckNoEffect},
    {.what = "IWADs", .run = CheckIWADs},
    {.what = "WAD records", .run = CheckWADs},
    {.what = "profiles", .run = CheckProfiles},
    {.what = "sessions", .run = CheckSessions},
    {.what = "status bars", .run = CheckStatusBars},
};

}  // namespace

int RunDoctor(sys::FS& fs, const platform::Paths& paths, const BinaryResolver& resolve, std::ostream& out,
              const LinkedChecker& linked) {
  Doctor d{.fs = fs, .paths = paths, .resolve = resolve, .out = out, .linked = linked};
  // Every check runs whatever the earlier ones found, so one run shows all the problems.
  for (const DoctorCheck& check : kDoctorChecks) check.run(d);
  return d.problems;
}

namespace {

// The player's own configuration file each engine version started from, or
// its first launch will start from.
void PrintPlayerConfigs(Deps& d, std::ostream& out) {
  auto st = state::Load(*d.fs, d.paths.StateFile());
  // Says nothing on failure, because RunDoctor has already reported a state.json that does not
  // load.
  if (!st.ok()) return;
  for (const auto& [id, entry] : st->engines) {
    const engines::Engine* eng = d.registry->Get(id);
    if (eng == nullptr) continue;
    for (const auto& inst : entry.versions) {
      auto dir = state::InstallDir(d.paths.EnginesDir(), id, inst);
      if (!dir.ok()) continue;
      const std::string config = eng->ConfigPath({inst.version, *dir});
      // A recorded starting point wins. Only a version without one is asked what its first launch
      // would use, so each version prints at most one of the two lines.
      if (const std::string from = launcher::StartedFrom(*d.fs, config); !from.empty()) {
        out << Sprintf("info engine %s@%s started from your settings in %s (gorvik only reads that file)\n", id,
                       inst.version, from);
        continue;
      }
      // A linked install uses its recorded binary; for the others the adapter builds the path from
      // the install directory.
      const std::string binary = inst.binary.empty() ? eng->BinaryPath({inst.version, *dir}) : inst.binary;
      if (const std::string p = launcher::PlayerConfigToStartFrom(*d.fs, *eng, binary, inst.version, config);
          !p.empty()) {
        out << Sprintf("info engine %s@%s: its first launch starts from your settings in %s\n", id, inst.version, p);
      }
    }
  }
}

}  // namespace

// The action keeps a reference to d, so the bundle must live as long as the action table.
void AddDoctorActions(Actions& a, Deps& d) {
  a["doctor"] = [&d](cli::Invocation& inv) {
    BinaryResolver resolve = [&d](const std::string& id, const std::string& dir) -> std::pair<std::string, bool> {
      const engines::Engine* eng = d.registry->Get(id);
      if (!eng) return {"", false};
      // A resolver is given the id and directory only, so the version is passed empty and the path
      // rests on the directory.
      return {eng->BinaryPath({"", dir}), true};
    };
    LinkedChecker linked = [&d](const std::string& id, const state::EngineInstall& inst) {
      const engines::Engine* eng = d.registry->Get(id);
      // LinkedChange treats this error as "cannot be compared", so the engine then gets its ok
      // line and no warning about a change.
      if (!eng) return Result<installer::LinkedCheck>(Errorf("no adapter registered for %s", id));
      return installer::CheckLinked(*d.fs, *eng, inst, *d.exec);
    };
    const int n = RunDoctor(*d.fs, d.paths, resolve, *inv.out, linked);
    PrintPlayerConfigs(d, *inv.out);
    // What is found on the system is only information: it does not change n, and a failed search
    // is passed over in silence.
    if (auto found = FindOnSystem(d); found.ok()) {
      for (const auto& e : found->engines) {
        *inv.out << Sprintf("info found engine %s at %s: %s\n", e.id, e.binary, LinkCommand(d, e));
      }
      for (const auto& i : found->iwads) {
        *inv.out << Sprintf("info found IWAD %s%s at %s: %s\n", i.name, GameNote(i), i.path, ImportCommand(i));
      }
    }
    if (n == 0) return Error();
    // The hint to run init is given only when both the data and the config directory are gone.
    // With one of them present, a set-up exists and is damaged, so the plain count is returned.
    if (!d.fs->Stat(d.paths.data).ok() && !d.fs->Stat(d.paths.config).ok()) {
      return Errorf("doctor: %d problem(s) found: Gorvik is not set up here yet (run `gorvik init`)", n);
    }
    return Errorf("doctor: %d problem(s) found", n);
  };
}

}  // namespace gorvik::cmd
