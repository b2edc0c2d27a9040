// Where DSDA-Doom keeps save games: a data root under the engine's own
// configuration directory, then one directory per loaded IWAD/PWAD name.
#include <algorithm>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {

namespace fp = sys::filepath;

namespace {
constexpr std::size_t kMaxPWADComponents = 8;
constexpr std::string_view kDataDirName = "dsda_doom_data";
constexpr std::string_view kRootRecordName = "gorvik-save-root";
}  // namespace

std::string ConfigDir(std::string_view os, const std::string& home, const std::string& xdgDataHome,
                      const std::string& installDir, const std::function<bool(const std::string&)>& isDir) {
  if (os == "windows") return installDir;
  if (!home.empty()) {
    const std::string dotDir = fp::Join(home, ".dsda-doom");
    if (isDir(dotDir)) return dotDir;
  }
  if (os == "darwin") return fp::Join(home, "Library", "Application Support", "dsda-doom");
  if (!xdgDataHome.empty()) return fp::Join(xdgDataHome, "dsda-doom");
  return fp::Join(home, ".local", "share", "dsda-doom");
}

std::string WadDirName(std::string_view path) {
  const std::string base = fp::Base(path);
  if (base.size() <= 4 || !strs::EqualFoldASCII(std::string_view(base).substr(base.size() - 4), ".wad")) return "";
  // The engine lower-cases these names byte by byte (ASCII).
  return strs::ToLower(std::string_view(base).substr(0, base.size() - 4));
}

std::string SaveDirFor(const std::string& dataRoot, std::string_view iwad, const std::vector<std::string>& pwads) {
  std::string dir = dataRoot;
  const std::string iwadName = WadDirName(iwad);
  if (!iwadName.empty()) dir = fp::Join(dir, iwadName);
  std::size_t taken = 0;
  for (const std::string& p : pwads) {
    if (taken == kMaxPWADComponents) break;
    const std::string name = WadDirName(p);
    if (name.empty()) continue;
    dir = fp::Join(dir, name);
    ++taken;
  }
  return dir;
}

SaveMigration Engine::PlanSaveMigration(const SaveDirInputs& in) const {
  // An unreadable home directory counts as empty.
  std::string home = env_->Get("HOME");
  if (!fp::IsAbs(home)) home.clear();
  auto isDir = [this](const std::string& p) {
    auto info = fs_->Stat(p);
    return info.ok() && info->is_dir;
  };
  const std::string xdg = env_->Get("XDG_DATA_HOME");
  auto rootWith = [&](const std::function<bool(const std::string&)>& dirTest) {
    return fp::Join(ConfigDir(host_.os, home, xdg, in.install_dir, dirTest), kDataDirName);
  };

  SaveMigration plan;
  // The engine makes its own directory in the home on its first run, which
  // moves the root it would choose; the first choice for a version is kept
  // in gorvik's directory for it, so that its saves stay where they are.
  std::string root;
  if (!in.install_dir.empty()) {
    plan.root_record = fp::Join(in.install_dir, kRootRecordName);
    if (auto kept = fs_->ReadFile(plan.root_record); kept.ok()) {
      const std::string text(strs::TrimSpace(*kept));
      if (fp::IsAbs(text)) root = text;
    }
  }
  if (root.empty()) root = rootWith(isDir);
  plan.root = root;
  plan.save_dir = SaveDirFor(root, in.iwad_path, in.gameplay_pwads);

  // Saves may wait in older places: launches that counted the derived PWADs
  // among the PWADs kept them in the directories those lists give, and a
  // launch before the root was kept may have used the engine's other root.
  std::vector<std::string> roots = {root};
  for (const std::string& other :
       {rootWith([](const std::string&) { return true; }), rootWith([](const std::string&) { return false; })}) {
    if (std::find(roots.begin(), roots.end(), other) == roots.end()) roots.push_back(other);
  }
  const std::vector<bool> plasmaChoices =
      in.quiet_plasma_wad.empty() ? std::vector<bool>{false} : std::vector<bool>{true, false};
  const std::vector<bool> barChoices =
      in.status_bar_wad.empty() ? std::vector<bool>{false} : std::vector<bool>{true, false};
  for (const std::string& r : roots) {
    for (bool plasma : plasmaChoices) {
      for (bool bar : barChoices) {
        std::vector<std::string> pwads;
        if (plasma) pwads.push_back(in.quiet_plasma_wad);
        pwads.insert(pwads.end(), in.gameplay_pwads.begin(), in.gameplay_pwads.end());
        if (bar) pwads.push_back(in.status_bar_wad);
        std::string dir = SaveDirFor(r, in.iwad_path, pwads);
        if (dir == plan.save_dir ||
            std::find(plan.legacy_dirs.begin(), plan.legacy_dirs.end(), dir) != plan.legacy_dirs.end())
          continue;
        plan.legacy_dirs.push_back(std::move(dir));
      }
    }
  }
  return plan;
}

}  // namespace gorvik::engines::dsda
