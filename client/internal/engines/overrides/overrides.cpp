#include "client/internal/engines/overrides/overrides.h"

#include "client/internal/profiles/resolve.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::overrides {
namespace {

// The user's own lines of a resolved block: the built-in lines the
// resolution put in front are valid and are left out, so that an error's
// line number counts from the start of the user's block.
std::string_view OwnLines(const std::string& engine, std::string_view raw) {
  auto builtin = profiles::Builtin();
  if (!builtin.ok()) return raw;
  auto it = builtin->engine_overrides.find(engine);
  if (it == builtin->engine_overrides.end()) return raw;
  const std::string prefix = std::string(strs::TrimRight(it->second.raw, "\n")) + "\n";
  if (strs::TrimSpace(it->second.raw).empty() || !strs::HasPrefix(raw, prefix)) return raw;
  return strs::TrimLeft(raw.substr(prefix.size()), "\n");
}

}  // namespace

Error Validate(const Lookup& lookup, const std::vector<std::string>& ids, const profiles::Profile& profile) {
  // The map is ordered by key bytes already.
  for (const auto& [key, block] : profile.engine_overrides) {
    const Runner* runner = lookup(key);
    if (runner == nullptr)
      return Errorf("engine_overrides: unknown engine %q (registered: %s)", key, strs::Join(ids, ", "));
    if (Error err = runner->ValidateOverride(OwnLines(key, block.raw)); !err.ok())
      return Errorf("engine_overrides.%s: %w", key, err);
  }
  return {};
}

}  // namespace gorvik::engines::overrides
