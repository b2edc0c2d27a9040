// 7-Zip and RAR archives for tests. The 7-Zip one comes from libarchive's
// writer; libarchive cannot write RAR, so RarStored assembles a RAR 4
// archive by hand: files stored uncompressed (method "store"), with the
// header and data CRCs real RAR readers check.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gorvik::testsupport {

// name -> contents, in order; names are stored exactly as given.
using ArchiveFiles = std::vector<std::pair<std::string, std::string>>;

// A 7-Zip archive (LZMA-compressed) holding files.
std::string SevenZipBytes(const ArchiveFiles& files);

// A RAR 4 archive holding files stored uncompressed (Unix mode 0644).
std::string RarStored(const ArchiveFiles& files);

}  // namespace gorvik::testsupport
