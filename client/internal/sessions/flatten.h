// Settings in flat form: dotted key -> printed value, and the stable hash of
// such a map. Snapshots and current settings are compared and remembered in
// this form, so the printed values are exact.
#pragma once

#include <map>
#include <string>

#include "client/internal/profiles/profile.h"

namespace gorvik::sessions {

using FlatSettings = std::map<std::string, std::string>;

// The settings the profile states, one key per setting: "<table>.<key>" for
// the video, mouse, audio, gameplay, hud and rewind settings, "keys.<action>"
// for each binding with a key, and "engine_overrides.<engine>.raw" for each
// raw block that is not blank (its text as stored, with CRLF line breaks read
// as LF). Name, "extends", "applies_to" and the schema version are left out.
// Booleans print as true/false, integers in decimal, reals as the shortest
// text that reads back the same (plain from 1e-4 up to below 1e6, else
// 1e-05, 1.5e+06).
FlatSettings Flatten(const profiles::Profile& p);

// SHA-256 over "key=value\n" for each key in byte order, as 64 lower-case
// hexadecimal digits.
std::string Hash(const FlatSettings& flat);

}  // namespace gorvik::sessions
