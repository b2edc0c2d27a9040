// Checks of gorvik's own files, shared by the doctor command and its tests.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client/internal/platform/paths.h"
#include "client/internal/sys/fs.h"

namespace gorvik::cmd {

// (engine id, install directory) -> (binary path, adapter found).
using BinaryResolver = std::function<std::pair<std::string, bool>(const std::string&, const std::string&)>;

// The directories gorvik writes its own temporary files in; doctor reports,
// and clean removes, those a killed process left there.
std::vector<std::string> tempDirs(const platform::Paths& paths);

// Prints one line per check and returns the number of problems (FAIL lines).
int runDoctor(sys::FS& fs, const platform::Paths& paths, const BinaryResolver& resolve, std::ostream& out);

// 0: an archive in the downloads directory has the digest; 1: none has (or
// the directory cannot be listed); 2: no digest was recorded.
int verifyWadArchive(sys::FS& fs, const std::string& downloads_dir, const std::string& expected);

}  // namespace gorvik::cmd
