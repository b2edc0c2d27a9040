// The "doctor" command.
#include "client/cmd/gorvik/doctor.h"

#include "client/cmd/gorvik/commands.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"

namespace gorvik::cmd {

void DownloadDigests::load() {
  loaded_ = true;
  auto entries = fs_.ReadDir(dir_);
  if (!entries) return;
  for (const auto& e : *entries) {
    const std::string path = sys::filepath::Join(dir_, e.name);
    std::vector<std::string> files;
    if (!e.is_dir) {
      files.push_back(path);
    } else if (auto inner = fs_.ReadDir(path)) {
      for (const auto& f : *inner)
        if (!f.is_dir) files.push_back(sys::filepath::Join(path, f.name));
    }
    for (const auto& f : files) {
      ++hashed_;
      if (auto sum = digest::Sha256File(fs_, f)) digests_.insert(*sum);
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

int runDoctor(sys::FS& fs, const platform::Paths& paths, const BinaryResolver& resolve, std::ostream& out) {
  using sys::filepath::Join;
  int problems = 0;
  const std::pair<const char*, std::string> dirs[] = {
      {"data dir", paths.Data},
      {"config dir", paths.Config},
      {"engines dir", Join(paths.Data, "engines")},
      {"iwads dir", Join(paths.Data, "iwads")},
      {"profiles dir", Join(paths.Config, "profiles")},
  };
  for (const auto& [label, path] : dirs) {
    if (fs.Stat(path)) {
      out << Sprintf("ok   %s: %s\n", label, path);
    } else {
      out << Sprintf("FAIL %s: %s missing\n", label, path);
      ++problems;
    }
  }
  auto st = state::Load(fs, paths.StateFile());
  if (!st) {
    out << Sprintf("FAIL state.json: %v\n", st.error());
    return problems + 1;
  }
  for (const auto& [id, entry] : st->engines) {
    for (const auto& inst : entry.versions) {
      auto [binary, found] = resolve(id, inst.path);
      if (!found) {
        out << Sprintf("WARN engine %s@%s: no adapter registered for this engine\n", id, inst.version);
      } else if (!fs.Stat(binary)) {
        out << Sprintf("FAIL engine %s@%s: binary missing (%s)\n", id, inst.version, binary);
        ++problems;
      } else {
        out << Sprintf("ok   engine %s@%s\n", id, inst.version);
      }
    }
  }
  for (const auto& iwad : st->iwads.value_or(std::vector<state::IWADEntry>{})) {
    auto sum = digest::Sha256File(fs, Join(paths.Data, "iwads", iwad.filename));
    if (!sum) {
      out << Sprintf("FAIL iwad %s: %v\n", iwad.name, sum.error());
      ++problems;
    } else if (*sum == iwad.sha256) {
      out << Sprintf("ok   iwad %s\n", iwad.name);
    } else {
      out << Sprintf("WARN iwad %s: sha256 mismatch (file changed?)\n", iwad.name);
    }
  }
  DownloadDigests downloads(fs, Join(paths.Cache, "downloads"));
  for (const auto& wad : st->wads) {
    const std::string toml = Join(paths.Config, "wads", wad.name + ".toml");
    if (!fs.Stat(wad.dir)) {
      out << Sprintf("FAIL wad %s: dir missing (%s)\n", wad.name, wad.dir);
      ++problems;
    } else if (!fs.Stat(toml)) {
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
    return n > 0 ? Errorf("doctor: %d problem(s) found", n) : Error();
  };
}

}  // namespace gorvik::cmd
