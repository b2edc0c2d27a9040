// The play flow run from a command (play, wad fetch).
#pragma once

#include "client/cmd/gorvik/deps.h"
#include "client/internal/cli/cli.h"
#include "client/internal/play/wiring/wiring.h"

namespace gorvik::cmd {

// Builds the player over the shared bundle (a download confirmer over the
// command's output, auto-approving with req.yes) and runs req. On error the
// Doom Wiki suggestion, if any, is printed first.
Error RunPlayRequest(Deps& d, cli::Invocation& inv, const play::Request& req, play::Outcome& outcome);

}  // namespace gorvik::cmd
