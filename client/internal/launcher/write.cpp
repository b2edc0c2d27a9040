// Carrying out the file side of a plan: the rendered configuration files
// (with a one-time backup of what the user had) and the save copies.
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::launcher {

namespace fp = sys::filepath;

namespace {
constexpr std::string_view kSaveExt = ".dsg";
}  // namespace

Error Launcher::WriteConfigsWithBackup(const Plan& p) const {
  const std::string dir = fp::Dir(p.config_path);
  if (Error e = fs_->MkdirAll(dir, 0755); !e.ok()) return e;
  for (const engines::ConfigFile& f : p.configs) {
    const std::string dest = fp::Join(dir, f.name);
    if (Error e = BackupOnce(*fs_, dest); !e.ok()) return e;
    // A file that already holds these bytes (the HUD lump, say) is left as
    // it is.
    if (auto current = fs_->ReadFile(dest); current.ok() && *current == f.contents) continue;
    // Atomic: an interrupted launch leaves the old file or the new one,
    // never a truncated configuration the engine would read as defaults. Not
    // flushed: every launch renders these files afresh.
    if (Error e = fsutil::ReplaceFile(*fs_, dest, f.contents, 0644); !e.ok()) return e;
  }
  return Error();
}

std::vector<std::string> StaleConfigCopies(sys::FS& fs, const std::string& dir) {
  std::vector<std::string> out;
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return out;
  for (const sys::DirEntry& e : *entries) {
    for (std::string_view suffix : {kPreSuffix, kLastSuffix}) {
      if (e.is_dir || !strs::HasSuffix(e.name, suffix) || e.name.size() == suffix.size()) continue;
      const std::string config = fp::Join(dir, e.name.substr(0, e.name.size() - suffix.size()));
      if (!fsutil::Exists(fs, config)) out.push_back(fp::Join(dir, e.name));
    }
  }
  return out;
}

Error BackupOnce(sys::FS& fs, const std::string& path) {
  std::string backup = path;  // appended, not path + suffix: g++ 12 at -O3 reports a false -Wrestrict
  backup += kBackupSuffix;
  if (!fsutil::Exists(fs, path) || fsutil::Exists(fs, backup)) return Error();
  auto data = fs.ReadFile(path);
  if (!data.ok()) return data.error();
  // Atomic: a half-written backup would count as taken and never be redone.
  return fsutil::WriteFileAtomic(fs, backup, *data, 0644);
}

Error Launcher::MigrateSaves(const std::string& saveDir, const std::vector<std::string>& from) const {
  if (saveDir.empty()) return Error();
  if (Error e = fs_->MkdirAll(saveDir, 0755); !e.ok()) return Errorf("launcher: create save dir %s: %w", saveDir, e);
  for (const std::string& older : from) {
    if (Error e = CopyMissingSaves(*fs_, older, saveDir); !e.ok()) return e;
  }
  return Error();
}

Error Launcher::KeepSaveRoot(const Plan& p) const {
  if (p.save_root_record.empty() || p.save_root.empty() || fsutil::Exists(*fs_, p.save_root_record)) return Error();
  if (Error e = fsutil::WriteFileAtomic(*fs_, p.save_root_record, p.save_root + "\n", 0644); !e.ok()) {
    return Errorf("launcher: keep save root: %w", e);
  }
  return Error();
}

Error CopyMissingSaves(sys::FS& fs, const std::string& from, const std::string& to) {
  auto entries = fs.ReadDir(from);
  if (!entries.ok()) return Error();
  for (const sys::DirEntry& entry : *entries) {
    if (entry.is_dir || !strs::EqualFoldASCII(fp::Ext(entry.name), kSaveExt)) continue;
    const std::string dest = fp::Join(to, entry.name);
    if (fsutil::Exists(fs, dest)) continue;
    auto data = fs.ReadFile(fp::Join(from, entry.name));
    if (!data.ok()) continue;
    // Atomic: a half-copied save would never be replaced by a good copy.
    if (Error e = fsutil::WriteFileAtomic(fs, dest, *data, 0644); !e.ok()) {
      return Errorf("launcher: migrate save %s: %w", entry.name, e);
    }
  }
  return Error();
}

}  // namespace gorvik::launcher
