// Keeping in a profile what the player changed in-game: each changed engine
// setting goes into the profile setting the engine adapter renders it from,
// or, when none does, into the profile's override block for that engine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/internal/engines/engine.h"
#include "client/internal/profiles/profile.h"

namespace gorvik::profilemgr {

struct Adoption {
  profiles::Profile profile;       // the profile file with the changes in
  std::vector<std::string> lines;  // what changes, one line each, for the player to check
  std::vector<std::string> kept;   // engine settings left to the engine's own file, and why
  bool Empty() const { return lines.empty(); }
};

// Lays changes (engine configuration key -> the value the engine left) over
// file, the profile as its file holds it. engine names the override block
// ("engine_overrides.<id>"); reader maps keys back (null: none do). Two keys
// that render one profile setting with different values both go to the
// override block. Values the profile already holds change nothing.
Adoption PlanAdoption(const profiles::Profile& file, const std::string& engine, const engines::ConfigLayering* reader,
                      const std::map<std::string, std::string>& changes);

// Sets a profile setting named as the session flattening names it
// ("mouse.sensitivity", "gameplay.crosshair", "keys.fire") from its text
// ("20", "true", "w"). An unknown setting or a value of the wrong kind:
// "profile setting <name>: ..." .
Error SetSetting(profiles::Profile& p, const std::string& setting, const std::string& value);
// The setting's value as text, "" when unset.
std::string SettingText(const profiles::Profile& p, const std::string& setting);

}  // namespace gorvik::profilemgr
