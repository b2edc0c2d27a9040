// The crosshair rule both engine adapters apply to a profile's
// gameplay.crosshair word and gameplay.freelook setting.
#pragma once

#include <optional>
#include <string_view>

namespace gorvik::engines::common {

struct CrosshairDecision {
  bool write = false;    // whether any crosshair setting is written
  bool enabled = false;  // crosshair on or off
  long long style = 0;   // a positive style number, or 0 for the engine's default style
  bool operator==(const CrosshairDecision&) const = default;
};

// A non-empty word decides alone ("none"/"off"/"no"/"false"/"0" turn the
// crosshair off, a whole number above 0 picks that style, anything else is on
// with the default style); an empty word follows freelook when it is set.
CrosshairDecision ResolveCrosshair(std::string_view word, std::optional<bool> freelook);

}  // namespace gorvik::engines::common
