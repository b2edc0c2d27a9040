// Listing a zip archive without extracting it.
#pragma once

#include <string>
#include <vector>

#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::archive {

// The stored names of the zip file's entries, in the order of its central
// directory (directories end in "/"). Nothing is decompressed; memory grows
// with the directory actually read, never with the counts the archive
// claims. Errors: "zip: <path>: not a zip archive (no end of central
// directory)", "zip: <path>: central directory beyond end of file", "zip:
// <path>: bad central directory entry <n>", and the file's own read errors.
Result<std::vector<std::string>> ZipEntryNames(sys::FS& fs, const std::string& path);

}  // namespace gorvik::archive
