// Path facts that come from the OS rather than from the path text: the
// working directory, the temporary directory and free disk space. On
// Windows each goes through the wide-character calls, so UTF-8 paths with
// any letters survive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/base/result.h"

namespace gorvik::sys {

// The absolute, cleaned form of path, relative paths taken from the working
// directory ("C:\x\y" on Windows for "y" in "C:\x").
Result<std::string> AbsPath(std::string_view path);

// The system's directory for temporary files ("." when it cannot be told).
std::string TempDir();

// The bytes free for this user on the volume holding path, or, when path
// does not exist yet, holding its nearest existing parent.
Result<std::int64_t> FreeSpace(const std::string& path);

}  // namespace gorvik::sys
