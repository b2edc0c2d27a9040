// What a mod's own text lumps say about the game it is for: GAMEINFO (the
// IWAD it needs, the files it loads, its title), the maps its MAPINFO,
// ZMAPINFO or UMAPINFO define, and the maps a DeHackEd or BEX patch names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gorvik::inspect {

// The keys of a GAMEINFO lump this program reads.
struct GameInfo {
  std::string iwad;               // the IWAD's file name as written ("HERETIC.WAD"), or ""
  std::vector<std::string> load;  // files to load with the mod, as written
  std::string startup_title;
};

// Reads `KEY = "value"[, "value"...]` lines (keys in any letter case; "//"
// and "/* */" comments); values may be quoted or bare. Unknown keys are
// skipped.
GameInfo ParseGameInfo(std::string_view text);

// The map lump names a MAPINFO, ZMAPINFO or UMAPINFO text defines ("map
// MAP01 ..." and "MAP E1M1 {"), upper-cased, in order of first mention.
std::vector<std::string> MapInfoMaps(std::string_view text);

// The maps a DeHackEd or BEX patch names, as "E1M1"-style or "MAP01"-style
// tokens with what named them: BEX level-name strings (HUSTR_E1M1 against
// HUSTR_1, PHUSTR_1, THUSTR_1), [PARS] lines (episode and map against map
// alone) and replaced automap titles ("E1M1: Hangar" against "level 1:
// entryway").
struct PatchMaps {
  std::string doom1;  // the first Doom-style evidence, e.g. "HUSTR_E1M1", or ""
  std::string doom2;  // the first Doom II-style evidence, e.g. "HUSTR_1", or ""
};
PatchMaps PatchMapNames(std::string_view text);

// The game an IWAD's canonical name belongs to when it is a game of its own
// that no Doom IWAD (nor Freedoom) can stand in for: "Heretic", "Hexen",
// "Strife" or "Chex Quest"; "" for the Doom family and unknown names.
std::string OwnGame(std::string_view iwad);

}  // namespace gorvik::inspect
