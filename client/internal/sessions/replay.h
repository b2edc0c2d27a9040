// Replaying a session: the launcher request that runs a session's WAD again
// with the settings and launch data frozen in its snapshot, after checking
// that the engine, the IWAD and the WAD's files are all still there.
#pragma once

#include <string>
#include <vector>

#include "client/internal/launcher/launcher.h"
#include "client/internal/platform/paths.h"
#include "client/internal/registry/registry.h"
#include "client/internal/sessions/session.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::sessions {

// The request that replays session. Every failure names the command that
// repairs it (install the engine, import the IWAD, fetch the WAD again or
// update the session from the play flow).
//
// Without a pinned engine version the session's recorded version is used
// while it is installed, else the engine's current one. Lines the player
// should see (that version fallback, a WAD whose files changed since the
// session was recorded) are appended to notices when it is given.
Result<launcher::Request> BuildLauncherRequest(const platform::Paths& paths, const registry::Registry& reg, sys::FS& fs,
                                               const Session& session, std::vector<std::string>* notices = nullptr);

}  // namespace gorvik::sessions
