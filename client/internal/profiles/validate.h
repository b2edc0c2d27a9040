// Checks a resolved profile for values the engines cannot take and for keys
// bound to two actions. Only the rules below exist; everything else passes.
#pragma once

#include <map>
#include <string>

#include "client/internal/profiles/profile.h"
#include "shared/base/error.h"

namespace gorvik::profiles {

// The highest volume both engines' scales hold.
inline constexpr long long kMaxVolume = 15;
// The field of view both engines accept, in degrees.
inline constexpr long long kMinFOV = 20;
inline constexpr long long kMaxFOV = 160;

// The first failure of ValidateKeys, ValidateGameplay, ValidateHUD,
// ValidateRewind, ValidateAudio, ValidateVideo and ValidateMouse, in that
// order.
Error Validate(const Profile& p);

// Every key (trimmed, lower-cased) bound to two or more actions, reported
// together: profile key conflicts: "e" bound to a, b; "q" bound to c, d.
Error ValidateKeys(const std::map<std::string, std::string>& keys);

// death_use_action: "default", "nothing" or "reload".
Error ValidateGameplay(const Gameplay& g);
// stat_totals: "smart", "always" or "off".
Error ValidateHUD(const HUD& h);
// interval_seconds: 1 to 600.
Error ValidateRewind(const Rewind& r);
// quiet_plasma: 0.0 to 1.0; sfx_volume and music_volume: 0 to 15.
Error ValidateAudio(const Audio& a);
// fov: 20 to 160.
Error ValidateVideo(const Video& v);
// sensitivity and acceleration: finite, 0 or more.
Error ValidateMouse(const Mouse& m);

}  // namespace gorvik::profiles
