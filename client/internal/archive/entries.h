// Listing a zip archive without extracting it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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

// One entry read whole.
struct ZipText {
  std::string name;  // as stored
  std::string data;
};

// The regular-file entries of the zip file whose stored names wanted
// accepts, read whole, in directory order; other entries are skipped
// without being inflated. An entry larger than max_bytes is an error
// naming it ("zip: <path>: <name> is larger than <n> bytes").
Result<std::vector<ZipText>> ReadZipTexts(sys::FS& fs, const std::string& path,
                                          const std::function<bool(std::string_view)>& wanted, std::size_t max_bytes);

}  // namespace gorvik::archive
