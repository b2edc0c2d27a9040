// The TOML form of a profile: loading and saving profile files, and the
// pieces other records embed (a session's frozen profile, a WAD's own
// gameplay settings and raw engine blocks).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "client/internal/profiles/profile.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::profiles {

// The newest "schema_version" this program reads and writes.
inline constexpr long long kSchemaVersion = 1;

// Reads one profile file as it is: no defaults, no "extends" resolution.
// Errors: "profiles.Load <path>: <cause>" (unreadable file, bad TOML, a value
// of the wrong type naming its table and key) or "profiles.Load <path>:
// schema_version N is newer than supported 1".
Result<Profile> Load(sys::FS& fs, const std::string& path);

// Writes the profile to path (0644, replaced atomically), creating the
// directory (0755). Errors are returned unchanged.
Error Save(sys::FS& fs, const std::string& path, const Profile& p);

// The profile as TOML text: keys in record order, unset values omitted;
// [video], [mouse], [audio] and [gameplay] always present, [hud], [rewind],
// [keys] and one [engine_overrides.<id>] per block only when they hold
// something. Reads back to the same profile.
std::string Encode(const Profile& p);

// Decodes a profile from a parsed table (the document itself or a sub-table
// of another record). Unknown keys are ignored; a wrong type is an error
// naming the table and key.
Result<Profile> Decode(const toml::table& t);

// Writes the profile's keys under the table path (empty: at the top of the
// document) and its sections as sub-tables of it.
void Write(tomlx::Writer& w, const Profile& p, const std::vector<std::string>& path);

// The gameplay keys of a "[gameplay]"-style table (no table header).
Error DecodeGameplay(const toml::table& t, Gameplay* out);
void WriteGameplay(tomlx::Writer& w, const Gameplay& g);

// The "engine_overrides" key of table t: one sub-table per engine id with
// its "raw" text. A missing key leaves *out untouched.
Error DecodeEngineOverrides(const toml::table& t, std::map<std::string, EngineOverride>* out);
// One [<path>.engine_overrides.<id>] table per block, in id order.
void WriteEngineOverrides(tomlx::Writer& w, const std::map<std::string, EngineOverride>& blocks,
                          const std::vector<std::string>& path);

}  // namespace gorvik::profiles
