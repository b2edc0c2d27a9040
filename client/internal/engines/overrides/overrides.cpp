#include "client/internal/engines/overrides/overrides.h"

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::overrides {

Error Validate(const Lookup& lookup, const std::vector<std::string>& ids, const profiles::Profile& profile) {
  // The map is ordered by key bytes already.
  for (const auto& [key, block] : profile.engine_overrides) {
    const Runner* runner = lookup(key);
    if (runner == nullptr)
      return Errorf("engine_overrides: unknown engine %q (registered: %s)", key, strs::Join(ids, ", "));
    if (Error err = runner->ValidateOverride(block.raw)) return Errorf("engine_overrides.%s: %w", key, err);
  }
  return {};
}

}  // namespace gorvik::engines::overrides
