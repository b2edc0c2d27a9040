// The files gorvik owns, how each is loaded by a command, and how a player
// repairs one that is damaged. Commands load what they need through these
// before they ask anything or touch the network, so that a damaged file is
// named, with its repair, before any work starts.
#pragma once

#include <string>

#include "client/cmd/gorvik/deps.h"
#include "client/internal/state/state.h"
#include "client/internal/wads/metadata.h"
#include "shared/base/result.h"

namespace gorvik::cmd {

// The kinds of file gorvik owns that a player may have to repair.
enum class OwnFile { kConfig, kState, kWADRecord, kProfile };

// How to repair a damaged file of the kind (name: the WAD or profile name):
// a sentence beginning "to repair it, ...".
std::string RepairText(const platform::Paths& paths, OwnFile kind, const std::string& name = "");

// cause with the repair added: "<cause>; to repair it, ...". A file that
// does not exist is not damaged: such an error is returned unchanged.
Error WithRepair(const platform::Paths& paths, OwnFile kind, const std::string& name, const Error& cause);

// config.toml and state.json, each with the repair named when damaged.
Result<config::Config> LoadOwnConfig(const Deps& d);
Result<state::State> LoadOwnState(const Deps& d);

// The record of a cataloged WAD whose file is at path.
Result<wads::Metadata> LoadOwnRecord(const Deps& d, const std::string& name, const std::string& path);

// Whether the profile name (the configured default when empty) can be used:
// its file and every file it extends load, and it resolves. A damaged file
// is named with its repair; a missing profile gives the lookup's error,
// except a missing default, which is left to the launch.
Error CheckProfile(const Deps& d, const config::Config& cfg, const std::string& name);

}  // namespace gorvik::cmd
