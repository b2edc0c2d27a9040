// Windows: the registry's records of Steam and GOG, and the package
// managers' folders from the environment.
#include <windows.h>

#include "client/internal/platform/gamedirs.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/wide_windows.h"

namespace gorvik::platform {
namespace {

// A string value of the registry ("" when missing).
std::string RegText(HKEY root, const std::wstring& key, const wchar_t* value) {
  // The first call only asks for the size, in bytes and with the terminator: "abc" gives 8, hence
  // a buffer of 4 wide characters for the second call.
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return "";
  }
  std::wstring buf(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf.data(), &size) != ERROR_SUCCESS) return "";
  // Cuts the text at its first null; otherwise the terminator counted in size would stay part of
  // the string.
  buf.resize(wcsnlen(buf.data(), buf.size()));
  return sys::win::Narrow(buf);
}

// The path of every game GOG Galaxy or its installers recorded.
std::vector<std::string> GOGInstalls() {
  const std::wstring games = L"SOFTWARE\\WOW6432Node\\GOG.com\\Games";
  std::vector<std::string> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, games.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  // A registry key name has at most 255 characters, which leaves room for the terminator.
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // RegEnumKeyExW overwrites len with the length of the name it found, so the full capacity is
    // set again in each round.
    DWORD len = static_cast<DWORD>(std::size(name));
    // The end of the list is reported as an error code too, so whatever is not a success ends the
    // loop.
    if (RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (std::string path = RegText(HKEY_LOCAL_MACHINE, games + L"\\" + name, L"path"); sys::filepath::IsAbs(path)) {
      out.push_back(sys::filepath::Clean(path));
    }
  }
  RegCloseKey(key);
  return out;
}

// An unset or relative variable adds no entry, so callers can pass what env.Get returns without a
// check.
void AddAbs(std::vector<std::string>& to, const std::string& dir, std::string_view rest) {
  if (sys::filepath::IsAbs(dir)) to.push_back(sys::filepath::Join(dir, rest));
}

}  // namespace

GameDirs HostGameDirs(const sys::Env& env) {
  GameDirs d;
  if (std::string steam = RegText(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath");
      sys::filepath::IsAbs(steam)) {
    // SteamPath may be written with forward slashes; Clean turns "c:/steam" into "c:\steam".
    d.steam = sys::filepath::Clean(steam);
  }
  d.gog = GOGInstalls();
  const std::string scoop = env.Get("SCOOP");
  // An absolute SCOOP replaces the folder under the profile, while the one under ProgramData is
  // added in either case.
  if (sys::filepath::IsAbs(scoop)) {
    AddAbs(d.package_dirs, scoop, "apps");
  } else {
    AddAbs(d.package_dirs, env.Get("USERPROFILE"), "scoop\\apps");
  }
  AddAbs(d.package_dirs, env.Get("ProgramData"), "scoop\\apps");
  AddAbs(d.package_dirs, env.Get("ChocolateyInstall"), "lib");
  AddAbs(d.package_dirs, env.Get("LOCALAPPDATA"), "Microsoft\\WinGet\\Packages");
  return d;
}

}  // namespace gorvik::platform
