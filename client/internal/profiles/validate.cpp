/*
 * Checks a profile section by section and returns either an empty Error or one describing what is
 * wrong. Validate runs the section checks in a fixed order and stops at the first that fails, so a
 * later problem shows up only once the earlier one is gone. Within the key check, by contrast, all
 * conflicts are gathered into a single message. Optional numbers that are unset pass, as do empty
 * strings for the named choices. Nothing is modified or clamped.
 */
#include "client/internal/profiles/validate.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::profiles {

Error Validate(const Profile& p) {
  if (Error err = ValidateKeys(p.keys); !err.ok()) return err;
  if (Error err = ValidateGameplay(p.gameplay); !err.ok()) return err;
  if (Error err = ValidateHUD(p.hud); !err.ok()) return err;
  if (Error err = ValidateRewind(p.rewind); !err.ok()) return err;
  if (Error err = ValidateAudio(p.audio); !err.ok()) return err;
  if (Error err = ValidateVideo(p.video); !err.ok()) return err;
  return ValidateMouse(p.mouse);
}

Error ValidateKeys(const std::map<std::string, std::string>& keys) {
  // Grouping under the normalised key makes " Q " and "q" meet in one entry, whose list collects
  // the actions bound to it.
  std::map<std::string, std::vector<std::string>> by_key;
  for (const auto& [action, key] : keys) {
    std::string normal = strs::ToLowerUnicode(strs::TrimSpace(key));
    // A blank binding means the action is unbound; without this test, two unbound actions would be
    // reported as sharing the empty key.
    if (!normal.empty()) by_key[std::move(normal)].push_back(action);
  }
  std::vector<std::string> conflicts;
  for (auto& [key, actions] : by_key) {
    if (actions.size() < 2) continue;
    std::sort(actions.begin(), actions.end());
    // The key is quoted with escapes, so a key containing a quote mark stays readable: a"b is
    // shown as "a\"b".
    conflicts.push_back(Sprintf("%q bound to %s", key, strs::Join(actions, ", ")));
  }
  if (conflicts.empty()) return Error();
  std::sort(conflicts.begin(), conflicts.end());
  return Errorf("profile key conflicts: %s", strs::Join(conflicts, "; "));
}

Error ValidateGameplay(const Gameplay& g) {
  const std::string& v = g.death_use_action;
  // The comparison is exact, so "Reload" is refused even though key names ignore case.
  if (v.empty() || v == "default" || v == "nothing" || v == "reload") return Error();
  return Errorf("profile gameplay.death_use_action: invalid value %q (want \"default\", \"nothing\", \"reload\")", v);
}

Error ValidateHUD(const HUD& h) {
  const std::string& v = h.stat_totals;
  if (v.empty() || v == "smart" || v == "always" || v == "off") return Error();
  return Errorf("profile hud.stat_totals: invalid value %q (want \"smart\", \"always\", \"off\")", v);
}

Error ValidateRewind(const Rewind& r) {
  // The unset test must come first, since the value is read only when there is one. Both ends are
  // allowed: 1 and 600 pass, 0 and 601 fail.
  if (!r.interval_seconds || (*r.interval_seconds >= 1 && *r.interval_seconds <= 600)) return Error();
  return Errorf("profile rewind.interval_seconds: %d out of range (want 1–600)", *r.interval_seconds);
}

namespace {

// An integer setting outside [low, high], in the form of the other range messages.
Error IntRange(std::string_view field, const std::optional<long long>& v, long long low, long long high) {
  // Both bounds are inclusive, so with 0 and 15 a volume of 15 passes and 16 is reported.
  if (!v || (*v >= low && *v <= high)) return Error();
  return Errorf("profile %s: %d out of range (want %d–%d)", field, *v, low, high);
}

// A real-valued setting that must be a finite number of zero or more.
Error NonNegative(std::string_view field, const std::optional<double>& v) {
  // The finite test is what stops positive infinity, which would satisfy the comparison with zero;
  // NaN fails either way.
  if (!v || (std::isfinite(*v) && *v >= 0.0)) return Error();
  return Errorf("profile %s: %v out of range (want 0 or more)", field, *v);
}

}  // namespace

Error ValidateAudio(const Audio& a) {
  // Written so that NaN fails too: it is not a loudness.
  if (a.quiet_plasma && !(*a.quiet_plasma >= 0.0 && *a.quiet_plasma <= 1.0))
    return Errorf("profile audio.quiet_plasma: %v out of range (want 0.0–1.0)", *a.quiet_plasma);
  // Both engines' volume scales run from 0 to 15; a louder value would be
  // clamped back by the engine on every launch.
  if (Error err = IntRange("audio.sfx_volume", a.sfx_volume, 0, kMaxVolume); !err.ok()) return err;
  // Reached only when the effects volume is acceptable, so if both volumes are out of range, just
  // audio.sfx_volume is named.
  return IntRange("audio.music_volume", a.music_volume, 0, kMaxVolume);
}

Error ValidateVideo(const Video& v) { return IntRange("video.fov", v.fov, kMinFOV, kMaxFOV); }

Error ValidateMouse(const Mouse& m) {
  // Sensitivity is reported ahead of acceleration when both are bad. There is no upper limit on
  // either.
  if (Error err = NonNegative("mouse.sensitivity", m.sensitivity); !err.ok()) return err;
  return NonNegative("mouse.acceleration", m.acceleration);
}

}  // namespace gorvik::profiles
