// Removing gorvik's own files to start over, and the sizes shown first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/internal/platform/paths.h"
#include "client/internal/sys/fs.h"

namespace gorvik::resetflow {

struct Target {
  std::string path;
  std::string label;
  std::int64_t bytes = 0;  // total size of the files under Path
};

// What a reset removes, in order, with sizes.
std::vector<Target> Plan(sys::FS& fs, const platform::Paths& paths, bool engines, bool iwads);

// Removes every target of Plan, going on after failures; the first failure
// is returned as "resetflow: remove <path>: <cause>". The state index is
// kept with the records of the engines and IWADs that stay (only the WAD
// records go) unless both are removed too.
Error Run(sys::FS& fs, const platform::Paths& paths, bool engines, bool iwads);

// 1023 B, 1.0 KB, 1.0 MB, 1.0 GB (units of 1024, one decimal).
std::string HumanBytes(std::int64_t n);

// The total size of the files under path; unreadable parts count 0.
std::int64_t PathSize(sys::FS& fs, const std::string& path);

}  // namespace gorvik::resetflow
