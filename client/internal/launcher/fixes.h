// The next step a player is told to take when what a launch needs is gone.
#pragma once

#include <string>

#include "client/internal/state/state.h"

namespace gorvik::launcher {

// What to do about a registered IWAD whose copy in gorvik's store is gone:
// import it again (from the path it came from, when known; Freedoom from
// its release). One clause, starting "import it again" or "install it again".
std::string ReimportFix(const state::IWADEntry& iwad);
// The same for an IWAD name that is not registered at all.
std::string ImportFix(const std::string& name);

}  // namespace gorvik::launcher
