// Which ini a GZDoom version reads for this user when it is handed none.
#include "client/internal/engines/gzdoom/gzdoom.h"
#include "client/internal/engines/gzdoom/ini.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"
#include "shared/version/version.h"

namespace gorvik::engines::gzdoom {

namespace fp = sys::filepath;

namespace {

bool Under(std::string_view dir, std::string_view root) {
  return !root.empty() && dir.size() >= root.size() && strs::EqualFoldASCII(dir.substr(0, root.size()), root);
}

std::string WindowsIni(std::string_view version, const std::string& binary, const IniPlaces& at,
                       const std::function<bool(const std::string&)>& exists) {
  if (binary.empty()) return "";
  const std::string progdir = fp::Dir(binary);
  const std::string portable = fp::Join(progdir, "gzdoom_portable.ini");
  const std::string appdata = at.appdata.empty() ? "" : fp::Join(at.appdata, "GZDoom", "gzdoom.ini");
  const std::string named = at.username.empty() ? "" : fp::Join(progdir, "gzdoom-" + at.username + ".ini");
  const bool placed = !version.empty() && version[0] >= '0' && version[0] <= '9';
  if (placed && version::Compare(version, "4.9.0") < 0) {
    // Before 4.9: the portable ini when it is there, else the one under
    // %APPDATA%, else the one named after the user beside the binary.
    if (exists(portable)) return portable;
    if (!appdata.empty() && exists(appdata)) return appdata;
    return named;
  }
  // Never portable under Program Files.
  const bool programFiles = Under(progdir, at.program_files) || Under(progdir, at.program_files_x86);
  if (!programFiles && exists(portable)) return portable;
  const std::string documents = at.documents.empty() ? "" : fp::Join(at.documents, "My Games", "GZDoom", "gzdoom.ini");
  if (!documents.empty() && exists(documents)) return documents;
  // With none there, an older layout is moved into Documents (the engine
  // asks first for the one named after the user), else the ini beside the
  // binary is read.
  if (!named.empty() && exists(named)) return named;
  if (!appdata.empty() && exists(appdata)) return appdata;
  const std::string beside = fp::Join(progdir, "gzdoom.ini");
  if (exists(beside)) return beside;
  return documents;
}

}  // namespace

std::string PlayerIniFor(std::string_view os, std::string_view version, const std::string& binary, const IniPlaces& at,
                         const std::function<bool(const std::string&)>& exists) {
  if (os == "windows") return WindowsIni(version, binary, at, exists);
  if (at.home.empty()) return "";
  if (os == "darwin") return fp::Join(at.home, "Library", "Preferences", "gzdoom.ini");
  // $HOME/.config whatever XDG_CONFIG_HOME says; an old ~/.gzdoom is moved
  // there when the new directory is missing.
  const std::string dir = fp::Join(at.home, ".config", "gzdoom");
  const std::string old = fp::Join(at.home, ".gzdoom");
  if (!exists(dir) && exists(old)) return fp::Join(old, "gzdoom.ini");
  return fp::Join(dir, "gzdoom.ini");
}

std::string Engine::PlayerConfigPath(const std::string& binary, std::string_view version) const {
  if (env_ == nullptr) return "";
  IniPlaces at;
  at.home = env_->Get("HOME");
  if (!fp::IsAbs(at.home)) at.home.clear();
  at.documents = platform::DocumentsFolder();
  at.appdata = env_->Get("APPDATA");
  at.username = env_->Get("USERNAME");
  at.program_files = env_->Get("ProgramFiles");
  at.program_files_x86 = env_->Get("ProgramFiles(x86)");
  return PlayerIniFor(platform::Detect().os, version, binary, at,
                      [this](const std::string& p) { return fs_->Stat(p).ok(); });
}

}  // namespace gorvik::engines::gzdoom
