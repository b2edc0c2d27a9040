// Setting up gorvik's starting files: the directories, a starting
// config.toml and the default profile, and the guard that recreates the
// default profile before every command.
#pragma once

#include "client/internal/platform/paths.h"
#include "client/internal/sys/fs.h"

namespace gorvik::initflow {

// The work of "gorvik init": creates what is missing, never touches what is
// there.
Error Run(sys::FS& fs, const platform::Paths& paths);

// Writes the default profile from its template when config.toml exists and
// the profile file "default.toml" does not.
Error EnsureDefaultProfile(sys::FS& fs, const platform::Paths& paths);

}  // namespace gorvik::initflow
