// Listing a zip archive without extracting it.
#pragma once

#include <string>
#include <vector>

#include "client/internal/archive/archive.h"

namespace gorvik::archive {

// The stored names of the zip file's entries, in the archive's directory
// order (directories end in "/"). Nothing is decompressed.
Result<std::vector<std::string>> ZipEntryNames(sys::FS& fs, const std::string& path);

}  // namespace gorvik::archive
