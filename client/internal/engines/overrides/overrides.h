// Validation of a profile's engine_overrides map against the registered
// engines and each engine's own configuration syntax.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/internal/engines/engine.h"
#include "client/internal/profiles/profile.h"
#include "shared/base/error.h"

namespace gorvik::engines::overrides {

// Finds the engine for an ID (callers pass a case-insensitive registry
// lookup); nullptr when there is none.
using Lookup = std::function<const Runner*(const std::string& id)>;

// Checks every entry in byte order of its key: an unknown engine fails with
// "engine_overrides: unknown engine %q (registered: %s)"; a malformed block
// with "engine_overrides.%s: %w". ids is used only in the message.
Error Validate(const Lookup& lookup, const std::vector<std::string>& ids, const profiles::Profile& profile);

}  // namespace gorvik::engines::overrides
