// Finding what a player already has on this system: engine binaries on the
// search path and in the distribution's games directory, and IWADs where
// Doom ports conventionally look, leaving out what gorvik already holds.
#pragma once

#include <string>
#include <vector>

#include "client/internal/state/state.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/fs.h"

namespace gorvik::discover {

// Replace the fixed system directories below (":"-separated lists), for a
// system that keeps its games elsewhere.
inline constexpr char kEngineDirsVar[] = "GORVIK_ENGINE_DIRS";
inline constexpr char kIWADDirsVar[] = "GORVIK_IWAD_DIRS";

// Where to look, each list in search order.
struct Places {
  std::vector<std::string> engine_dirs;
  std::vector<std::string> iwad_dirs;
  bool operator==(const Places&) const = default;
};

// Engines: the directories of PATH, then "/usr/games" (or kEngineDirsVar's
// list). IWADs: DOOMWADDIR, the directories of DOOMWADPATH, then
// "/usr/share/games/doom", "/usr/local/share/games/doom" and
// "~/.local/share/games/doom" (or kIWADDirsVar's list). Relative entries are
// left out.
Places FromEnv(const sys::Env& env);

struct Engine {
  std::string id;      // engine id
  std::string binary;  // absolute path
  bool operator==(const Engine&) const = default;
};

struct IWAD {
  std::string name;  // canonical IWAD name, as "iwad import" would register it
  std::string path;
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
// passed over) that are not linked yet, and the ".wad" files with an
// IWAD header whose name is not registered yet (the first of each name).
// Unreadable directories and files are passed over.
Found Find(sys::FS& fs, const Places& places, const std::vector<std::string>& engine_ids, const state::State& st);

}  // namespace gorvik::discover
