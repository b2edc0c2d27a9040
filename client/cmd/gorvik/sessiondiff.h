// The report of the engine settings that changed during a run, shared by
// the commands that launch engines.
#pragma once

#include <iosfwd>

#include "client/internal/launcher/launcher.h"

namespace gorvik::cmd {

// Writes the result's warning (always), then, unless suppressed, the changed
// settings (with full: also the added and removed ones) under a heading.
// Nothing but the warning is written when no entry remains.
void PrintSessionDiff(std::ostream& out, const launcher::SessionResult& result, bool suppress, bool full);

}  // namespace gorvik::cmd
