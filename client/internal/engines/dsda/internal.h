// Pieces of the DSDA-Doom adapter exposed for its tests and benchmark.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/configdiff/configdiff.h"
#include "client/internal/profiles/profile.h"
#include "shared/base/result.h"

namespace gorvik::engines::dsda {

// Reads "key value" lines into a map (comments and blank lines skipped, a
// later key wins). Lines of any length and ending are read; nothing fails.
Result<configdiff::Settings> ParseConfig(std::string_view data);
// The same, with keys and values pointing into data.
Result<configdiff::SettingsView> ParseConfigView(std::string_view data);
// The key of a trimmed setting line: the text before its first blank.
std::string_view KeyOf(std::string_view line);

// The key binding lines of a profile's [keys] table, sorted by action.
std::vector<std::string> RenderKeys(const profiles::Profile& profile);

// The stat-totals line for a HUD container at (x, y, hideTotals), or "".
std::string StatTotalsLine(std::string_view statTotals, int x, int y, bool hideTotals);
// The whole "gorvik.hud" lump for a non-empty hud.stat_totals, with only the
// components the engine version accepts ("" or an unrecognised version: all).
std::string RenderHUDLump(std::string_view statTotals, std::string_view version = "");
// Whether a DSDA-Doom version accepts a HUD component.
bool HudComponentKnown(std::string_view component, std::string_view version);

// The engine's own configuration directory on host operating system os.
// isDir reports whether a path is an existing directory.
std::string ConfigDir(std::string_view os, const std::string& home, const std::string& xdgDataHome,
                      const std::string& installDir, const std::function<bool(const std::string&)>& isDir);
// Where a DSDA-Doom version run from binary on host operating system os
// reads its configuration when it is given none ("" when the home is not
// known). isDir reports whether a path is an existing directory.
std::string PlayerConfigFor(std::string_view os, std::string_view version, const std::string& binary,
                            const std::string& home, const std::string& xdgDataHome,
                            const std::function<bool(const std::string&)>& isDir);
// rendered laid over previous: rendered settings take their values where
// previous has them (a binding only the numbers rendered binds), the rest
// of previous stays byte for byte, and what previous lacks comes last in its
// line ending. crlfStrings: the engine reads a quoted value on a CRLF line
// whole (Windows); otherwise lines ending in a quoted value end in a line
// feed alone. An empty previous gives rendered.
std::string LayOverConfig(std::string_view previous, std::string_view rendered, bool crlfStrings);
// A binding value of the file (three "keys mouse joystick" groups) with the
// numbers ours binds in its first group: its key first in the keys, its
// mouse button; every other number as the file has it.
std::string MergeBinding(std::string_view file, std::string_view ours);
// The configuration key DSDA-Doom version saves pistol start in: none
// before 0.28 (only the -pistolstart option), "dsda_pistol_start" before
// 0.29.4, then "dsda_always_pistol_start".
std::string_view PistolStartKey(std::string_view version);

// The save-directory component of a WAD path: its lower-cased base name
// without ".wad", or "" for any other kind of file.
std::string WadDirName(std::string_view path);
// The version an asset's file name carries: the text between "dsda-doom-"
// (exact case) and the next "-" ("dsda-doom-0.28.3-win64.zip" gives
// "0.28.3"); "" for any other name.
std::string VersionFromAssetName(std::string_view name);
// The save directory under dataRoot for an IWAD and its PWADs.
std::string SaveDirFor(const std::string& dataRoot, std::string_view iwad, const std::vector<std::string>& pwads);

}  // namespace gorvik::engines::dsda
