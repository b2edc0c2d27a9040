// Finding what a player already has on this system: engine binaries on the
// search path, in the system's games directory and in package managers'
// folders, and IWADs where Doom ports conventionally look and where game
// stores keep them, leaving out what gorvik already holds.
#pragma once

#include <string>
#include <vector>

#include "client/internal/discover/recognise.h"
#include "client/internal/platform/gamedirs.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/fs.h"

namespace gorvik::discover {

// Replace the host's game directories below (lists separated as PATH is),
// for a system that keeps its games elsewhere.
inline constexpr char kEngineDirsVar[] = "GORVIK_ENGINE_DIRS";
inline constexpr char kIWADDirsVar[] = "GORVIK_IWAD_DIRS";

// Where to look, each list in search order.
struct Places {
  std::vector<std::string> engine_dirs;
  std::vector<std::string> iwad_dirs;
  bool operator==(const Places&) const = default;
};

// Engines: the directories of PATH, then the host's engine directories and
// the folders of installed packages whose name mentions Doom (with each of
// their subfolders: Scoop's "current", Chocolatey's "tools"), or instead of
// these kEngineDirsVar's list. IWADs: DOOMWADDIR, the directories of
// DOOMWADPATH, then the host's IWAD directories and the Doom games of every
// Steam library and GOG install (each game folder and two levels of
// subfolders: "base", "base\doom2", "rerelease"), or instead of these
// kIWADDirsVar's list. Relative entries are left out.
Places FromHost(const sys::Env& env, sys::FS& fs, const platform::GameDirs& host);
// FromHost with this host's game directories.
Places ForThisHost(const sys::Env& env, sys::FS& fs);

// The library folders a Steam libraryfolders.vdf lists ("path" values, or
// the older form's numbered values), unescaped.
std::vector<std::string> SteamLibraries(std::string_view vdf);

struct Engine {
  std::string id;      // engine id
  std::string binary;  // absolute path
  bool operator==(const Engine&) const = default;
};

struct IWAD {
  std::string name;  // canonical IWAD name, as "iwad import" would register it
  std::string path;
  std::string game{};  // the recognised game's title; empty for a game not recognised
  bool operator==(const IWAD&) const = default;
};

struct Found {
  std::vector<Engine> engines;
  std::vector<IWAD> iwads;
  bool empty() const { return engines.empty() && iwads.empty(); }
  bool operator==(const Found&) const = default;
};

// The executable files named after the engine ids (first directory first,
// each binary once: a link to or a copy of one already found or linked is
// passed over) that are not linked yet, and the ".wad" files that are
// IWADs (Recognise) whose name is not registered yet (the first of each
// name), looked for in the places and then beside the engines gorvik knows.
// Unreadable directories and files are passed over.
Found Find(sys::FS& fs, const Places& places, const std::vector<std::string>& engine_ids, const state::State& st);

}  // namespace gorvik::discover
