// The shared bundle every command receives, built once at start-up: the
// program's one seams bundle (client/internal/seams), passed whole.
#pragma once

#include "client/internal/seams/seams.h"

namespace gorvik::cmd {

using Deps = seams::Seams;

}  // namespace gorvik::cmd
