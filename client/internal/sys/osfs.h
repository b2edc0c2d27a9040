// The OS filesystem, its portable half: reading and writing a whole file
// written once over Open, Create and Stat, which osfs_posix.cpp and
// osfs_windows.cpp supply with the system calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/internal/sys/fs.h"

namespace gorvik::sys {

// The path of a new temporary file or directory in dir: pattern with its
// last "*" (or its end) replaced by a random number.
std::string TempPath(const std::string& dir, const std::string& pattern);

class OSFSBase : public FS {
 public:
  Result<std::string> ReadFile(const std::string& path) final;
  Error WriteFile(const std::string& path, std::string_view data, std::uint32_t perm) final;
};

}  // namespace gorvik::sys
