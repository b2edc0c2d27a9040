// Where this host keeps games that gorvik did not install: the fixed system
// directories, and what game stores and package managers record.
#pragma once

#include <string>
#include <vector>

#include "client/internal/sys/clock.h"

namespace gorvik::platform {

struct GameDirs {
  // Fixed directories of engine programs ("/usr/games") and of IWADs.
  std::vector<std::string> engine_dirs;
  std::vector<std::string> iwad_dirs;
  // The Steam folder, whose steamapps\libraryfolders.vdf lists every library
  // ("" when Steam is not installed).
  std::string steam;
  // The install folders of GOG games.
  std::vector<std::string> gog;
  // Folders holding one folder per installed package: Scoop's apps,
  // Chocolatey's lib and winget's Packages.
  std::vector<std::string> package_dirs;
  bool operator==(const GameDirs&) const = default;
};

// Linux: "/usr/games"; "/usr/share/games/doom", "/usr/local/share/games/doom"
// and "~/.local/share/games/doom"; no stores. Windows: no fixed directories;
// Steam's folder (HKCU\Software\Valve\Steam, SteamPath), GOG's installs
// (HKLM\SOFTWARE\WOW6432Node\GOG.com\Games\<id>, path) and the package
// folders of Scoop (%SCOOP% or %USERPROFILE%\scoop, and %ProgramData%\scoop),
// Chocolatey (%ChocolateyInstall%) and winget (%LOCALAPPDATA%).
GameDirs HostGameDirs(const sys::Env& env);

}  // namespace gorvik::platform
