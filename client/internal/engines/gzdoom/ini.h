// GZDoom's portable ini file: rendering a resolved profile into it, reading
// it back for the post-run comparison, and checking raw override blocks.
#pragma once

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

// The longest line parseConfig accepts, in bytes.
inline constexpr std::size_t kMaxConfigLine = 1 << 20;

struct Resolution {
  long long width = 0;
  long long height = 0;
};

// "WxH" with a lower-case x; nothing when the text is not such a pair.
std::optional<Resolution> parseResolution(std::string_view text);

// The [Doom.Bindings] lines ("Key=command") for the profile's key map, sorted
// by GZDoom key name; actions and key names GZDoom has no entry for are dropped.
std::vector<std::string> renderBindings(const std::map<std::string, std::string>& keys);

// The whole gzdoom_portable.ini for a resolved profile.
std::string renderConfig(const profiles::Profile& p);

// The ini as "Section/key" -> value. Lines above the first section (and under
// an empty section name) are not part of the result.
Result<configdiff::Settings> parseConfig(std::string_view data);

// Checks a raw override block: every setting line must be key=value and no
// section headers are allowed. Errors start with "line N:" (1-based).
Error validateOverride(std::string_view raw);

}  // namespace gorvik::engines::gzdoom
