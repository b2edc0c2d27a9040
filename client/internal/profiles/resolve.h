// Resolution: the built-in layer, then each profile named in "extends" (in
// order, each resolved the same way), then the profile itself; a later layer
// wins setting by setting.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "client/internal/profiles/profile.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::profiles {

// The effective profile for name, found in dir as "<name>.toml" (exact file
// name first, then ignoring letter case). The result carries the file's own
// "name", no "extends", and the built-in raw lines with the profile's raw
// lines appended. A missing profile (or parent) gives the named-file lookup's
// not-exist error unchanged; a cycle gives "profiles.Resolve: extends cycle
// detected at <name>".
Result<Profile> Resolve(sys::FS& fs, const std::string& dir, const std::string& name);

// The built-in layer, parsed once per run; a parse failure is reported as
// "profiles: parse embedded builtin.toml: ..." on every call.
Result<Profile> Builtin();

// The text of a new "default" profile: only schema_version, name and
// applies_to are live; the rest are comments and commented-out examples.
std::string DefaultTemplate();

// overlay laid over base: every setting the overlay states wins; "applies_to"
// is taken whole when the overlay has one; key maps are united (the overlay
// wins per action); an overlay raw block replaces base's block for its
// engine. "name" and "extends" stay base's.
Profile MergeProfiles(const Profile& base, const Profile& overlay);

// Each gameplay setting from overlay when it states it, else from base. Also
// used to lay a WAD's own gameplay settings over a profile.
Gameplay MergeGameplay(const Gameplay& base, const Gameplay& overlay);

// Raw blocks with the overlay's lines appended to base's for the same engine
// (one line feed between them). A blank block on either side leaves the
// other as it is.
std::map<std::string, EngineOverride> MergeEngineAppend(const std::map<std::string, EngineOverride>& base,
                                                        const std::map<std::string, EngineOverride>& overlay);

// Whether the profile is meant for the engine: the first "applies_to" entry
// that matches decides ("*", an exact engine id, or "id >= version" and the
// like). No match or an empty list gives false; a malformed entry its error.
Result<bool> AppliesToEngine(const Profile& p, std::string_view engine_id, std::string_view engine_version);

}  // namespace gorvik::profiles
