// The Doom Wiki suggestion shown when nothing matched a play request.
#pragma once

#include <iosfwd>

#include "client/internal/play/play.h"

namespace gorvik::cmd {

// Prints the suggestion the outcome's no-match error carries; false when
// there is none (nothing printed).
bool RenderNoMatch(std::ostream& out, const play::Outcome& o);

}  // namespace gorvik::cmd
