// GZDoom's portable ini file: rendering a resolved profile into it, reading
// it back for the post-run comparison, and checking raw override blocks.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/configdiff/configdiff.h"
#include "client/internal/profiles/profile.h"
#include "shared/base/result.h"

namespace gorvik::engines::gzdoom {

// The configuration file GZDoom reads when it finds it beside its binary.
inline constexpr std::string_view kConfigName = "gzdoom_portable.ini";

struct Resolution {
  long long width = 0;
  long long height = 0;
};

// "WxH" with a lower-case x; nothing when the text is not such a pair.
std::optional<Resolution> ParseResolution(std::string_view text);

// The [Doom.Bindings] lines ("Key=command") for the profile's key map, sorted
// by GZDoom key name; actions and key names GZDoom has no entry for are dropped.
std::vector<std::string> RenderBindings(const std::map<std::string, std::string>& keys);

// The whole gzdoom_portable.ini for a resolved profile.
std::string RenderIni(const profiles::Profile& p);

// The ini as "Section/key" -> value, keys in lower case (GZDoom reads them
// without regard to case); the n-th repeat of a key in a section is
// "Section/key#n". Lines above the first section (and under an empty section
// name) are not part of the result. Any line length and line ending is read.
Result<configdiff::Settings> ParseConfig(std::string_view data);

// The rendered ini laid over the player's previous one: every section, key,
// comment and binding of previous is kept in its place, the keys rendered
// holds take its values, and what previous lacks is added to its sections or
// as new sections at the end.
std::string LayOverIni(std::string_view previous, std::string_view rendered);
// The "Section/key" names (as ParseConfig gives them) under which handed,
// the ini LayOverIni made of rendered, holds rendered's settings.
std::vector<std::string> HandedKeysOf(std::string_view handed, std::string_view rendered);

// The folders GZDoom's configuration rules look in.
struct IniPlaces {
  std::string home;           // POSIX hosts
  std::string documents;      // Windows: the Documents known folder
  std::string appdata;        // Windows: %APPDATA%
  std::string username;       // Windows: %USERNAME%
  std::string program_files;  // Windows: %ProgramFiles% and %ProgramFiles(x86)%
  std::string program_files_x86;
};
// The ini a GZDoom version run from binary on host operating system os
// reads when it is given none ("" when it cannot be told). exists reports
// whether a path exists.
std::string PlayerIniFor(std::string_view os, std::string_view version, const std::string& binary, const IniPlaces& at,
                         const std::function<bool(const std::string&)>& exists);

bool IsComment(std::string_view line);
// A "[name]" line (trimmed).
bool IsSection(std::string_view line);

// Checks a raw override block: every setting line must be key=value and no
// section headers are allowed. Errors start with "line N:" (1-based).
Error CheckOverride(std::string_view raw);

}  // namespace gorvik::engines::gzdoom
