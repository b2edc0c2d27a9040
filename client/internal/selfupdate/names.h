// The names of the files an update makes beside the executable. Each
// leftover-prone name carries the id of the process that made it, so that
// the next start removes exactly those whose process is gone.
#pragma once

#include <string>

#include "client/internal/sys/clock.h"

namespace gorvik::selfupdate {

// ".gorvik-download-<pid>-<n><ext>"
std::string DownloadName(const std::string& n, const std::string& ext);
// "<exe>.new.<pid>-<n>"
std::string StagedPath(const std::string& exe_path, const std::string& n);
// "<exe>.old.<n>", n the clock's time in nanoseconds since the epoch.
std::string AsidePath(const std::string& exe_path, sys::Clock& clock);
// CreateTemp/MkdirTemp patterns: "selfupdate-extract-<pid>-*",
// ".gorvik-update-probe-<pid>-*".
std::string ExtractPattern();
std::string ProbePattern();

}  // namespace gorvik::selfupdate
