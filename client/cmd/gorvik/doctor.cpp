// The "doctor" command.
#include "client/cmd/gorvik/doctor.h"

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/found.h"
#include "client/internal/engines/engine.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/initflow/initflow.h"
#include "client/internal/resetflow/resetflow.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wads/inspect/gather.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

void DownloadDigests::load() {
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
      ++hashed_;
      if (auto sum = fsutil::Sha256File(fs_, f); sum.ok()) digests_.insert(*sum);
    }
  }
}

bool DownloadDigests::Has(const std::string& digest) {
  if (!loaded_) load();
  return digests_.contains(digest);
}

int verifyWadArchive(DownloadDigests& downloads, const std::string& expected) {
  if (expected.empty()) return 2;
  return downloads.Has(expected) ? 0 : 1;
}

Leftovers findLeftovers(sys::FS& fs, const platform::Paths& paths, const std::string& temp_dir) {
  using sys::filepath::Join;
  std::vector<std::string> dirs = {paths.Data,           paths.IWADsDir(),   paths.EnginesDir(), paths.ProfilesDir(),
                                   paths.DownloadsDir(), paths.DerivedDir(), paths.WADsDir(),    paths.SessionsDir()};
  if (paths.Config != paths.Data) dirs.insert(dirs.begin() + 1, paths.Config);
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
      if (e.is_dir) addDirs(Join(paths.EnginesDir(), e.name), ".");
    }
  }
  return out;
}

int runDoctor(sys::FS& fs, const platform::Paths& paths, const BinaryResolver& resolve, std::ostream& out) {
  int problems = 0;
  bool set_up = true;
  const std::pair<const char*, std::string> dirs[] = {
      {"data dir", paths.Data},        {"config dir", paths.Config},          {"engines dir", paths.EnginesDir()},
      {"iwads dir", paths.IWADsDir()}, {"profiles dir", paths.ProfilesDir()},
  };
  for (const auto& [label, path] : dirs) {
    if (fs.Stat(path).ok()) {
      out << Sprintf("ok   %s: %s\n", label, path);
    } else {
      out << Sprintf("FAIL %s: %s missing\n", label, path);
      ++problems;
      set_up = false;
    }
  }
  if (set_up) {
    if (Error e = initflow::EnsureDefaultProfile(fs, paths); !e.ok()) {
      out << Sprintf("FAIL default profile: %v\n", e);
      ++problems;
    }
  }
  const Leftovers left = findLeftovers(fs, paths, inspect::SystemTempDir());
  for (const auto& t : left.files) {
    out << Sprintf("WARN temporary file left by an interrupted command: %s (%s; `gorvik clean` removes it)\n", t.path,
                   resetflow::HumanBytes(t.size));
  }
  for (const auto& t : left.dirs) {
    out << Sprintf("WARN temporary folder left by an interrupted command: %s (%s; `gorvik clean` removes it)\n", t.path,
                   resetflow::HumanBytes(t.size));
  }
  auto st = state::Load(fs, paths.StateFile());
  if (!st.ok()) {
    out << Sprintf("FAIL state.json: %v\n", st.error());
    return problems + 1;
  }
  for (const auto& [id, entry] : st->engines) {
    for (const auto& inst : entry.versions) {
      if (!inst.binary.empty()) {
        // A linked binary lives outside gorvik's directories and can go
        // away with a package.
        if (!engines::IsExecutable(fs, inst.binary)) {
          out << Sprintf("FAIL engine %s@%s: linked binary missing or not executable (%s)\n", id, inst.version,
                         inst.binary);
          ++problems;
        } else {
          out << Sprintf("ok   engine %s@%s (linked: %s)\n", id, inst.version, inst.binary);
        }
        continue;
      }
      auto dir = state::InstallDir(paths.EnginesDir(), id, inst);
      if (!dir.ok()) {
        out << Sprintf("FAIL %v\n", dir.error());
        ++problems;
        continue;
      }
      auto [binary, found] = resolve(id, *dir);
      if (!found) {
        out << Sprintf("WARN engine %s@%s: no adapter registered for this engine\n", id, inst.version);
      } else if (!fs.Stat(binary).ok()) {
        out << Sprintf("FAIL engine %s@%s: binary missing (%s)\n", id, inst.version, binary);
        ++problems;
      } else {
        out << Sprintf("ok   engine %s@%s\n", id, inst.version);
      }
    }
  }
  for (const auto& iwad : st->iwads.value_or(std::vector<state::IWADEntry>{})) {
    auto path = state::IWADPath(paths.IWADsDir(), iwad);
    auto sum = path.ok() ? fsutil::Sha256File(fs, *path) : Result<std::string>(path.error());
    if (!path.ok()) {
      out << Sprintf("FAIL %v\n", path.error());
      ++problems;
    } else if (!sum.ok()) {
      out << Sprintf("FAIL iwad %s: %v\n", iwad.name, sum.error());
      ++problems;
    } else if (*sum == iwad.sha256) {
      out << Sprintf("ok   iwad %s\n", iwad.name);
    } else {
      out << Sprintf("WARN iwad %s: sha256 mismatch (file changed?)\n", iwad.name);
    }
  }
  DownloadDigests downloads(fs, paths.DownloadsDir());
  for (const auto& wad : st->wads) {
    const std::string toml = paths.WADFile(wad.name);
    if (!fs.Stat(wad.dir).ok()) {
      out << Sprintf("FAIL wad %s: dir missing (%s)\n", wad.name, wad.dir);
      ++problems;
    } else if (!fs.Stat(toml).ok()) {
      out << Sprintf("FAIL wad %s: TOML missing (%s)\n", wad.name, toml);
      ++problems;
    } else {
      static const char* const kOutcome[] = {"ok   wad %s\n",
                                             "ok   wad %s (archive not in download cache; sha256 check skipped)\n",
                                             "ok   wad %s (no recorded archive sha256)\n"};
      out << Sprintf(kOutcome[verifyWadArchive(downloads, wad.sha256_archive)], wad.name);
    }
  }
  return problems;
}

void AddDoctorActions(Actions& a, Deps& d) {
  a["doctor"] = [&d](cli::Invocation& inv) {
    BinaryResolver resolve = [&d](const std::string& id, const std::string& dir) -> std::pair<std::string, bool> {
      const engines::Engine* eng = d.registry->Get(id);
      if (!eng) return {"", false};
      return {eng->BinaryPath({"", dir}), true};
    };
    const int n = runDoctor(*d.fs, d.paths, resolve, *inv.out);
    if (auto found = findOnSystem(d); found.ok()) {
      for (const auto& e : found->engines) {
        *inv.out << Sprintf("info found engine %s at %s: %s\n", e.id, e.binary, linkCommand(d, e));
      }
      for (const auto& i : found->iwads) {
        *inv.out << Sprintf("info found IWAD %s at %s: %s\n", i.name, i.path, importCommand(i));
      }
    }
    if (n == 0) return Error();
    if (!d.fs->Stat(d.paths.Data).ok() && !d.fs->Stat(d.paths.Config).ok()) {
      return Errorf("doctor: %d problem(s) found: Gorvik is not set up here yet (run `gorvik init`)", n);
    }
    return Errorf("doctor: %d problem(s) found", n);
  };
}

}  // namespace gorvik::cmd
