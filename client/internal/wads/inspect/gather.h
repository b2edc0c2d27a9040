// Gathering a download into a staging directory: a WAD or patch is copied,
// a zip, 7-Zip or RAR archive is extracted (its inner folders kept, a single wrapping folder
// dropped), a local directory contributes its loadable files. The first file
// of a name wins. Names from archives and folders are stored as valid UTF-8
// without control characters. Gathering stops at the first failure; what was
// gathered stays in the staging directory. Every file gathered has its data
// flushed to disk once (a download linked in already has), so that the
// catalog, renaming them into place, flushes only directories.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/internal/archive/archive.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::inspect {

// Where staging and scratch directories are made: temp_dir, or the system's
// temporary directory when it is empty.
struct Gatherer {
  sys::FS& fs;
  std::string temp_dir;
  // The most one zip may unpack to (the free space of the temporary
  // directory is checked too).
  std::int64_t max_bytes = archive::kWADMaxBytes;
  // gorvik's own downloads: a file below it may be gathered as a second
  // name of the same file (a hard link) instead of a copy.
  std::string link_dir{};

  // Makes a fresh "gorvik-staged-*" directory and gathers archive into it.
  // On failure the staging directory is removed again.
  Result<std::string> UnpackArchive(const std::string& archive) const;

  // Gathers source (a file or a directory) into staging. A file is taken by
  // its extension, and one without a known extension by what it holds: a
  // zip, 7-Zip or RAR archive is extracted, anything else copied. A 7-Zip
  // or RAR archive that cannot be read fails with "unpack <name> (a RAR
  // archive): <reason>".
  Error GatherInto(const std::string& staging, const std::string& source) const;

  // Extracts a zip into staging, straight when staging is empty; else into
  // a scratch "gorvik-unzip-*" directory (removed on every way out) whose
  // tree is then moved into staging, existing files kept.
  Error GatherZip(const std::string& staging, const std::string& zip) const;
  // The same for a 7-Zip or RAR archive.
  Error Gather7zOrRar(const std::string& staging, const std::string& path) const;

 private:
  using Unpacker = std::function<Error(const std::string& scratch, const archive::Limits& limits)>;
  Error GatherArchive(const std::string& staging, const Unpacker& unpack) const;
  Error UnpackInto(const std::string& staging, const Unpacker& unpack, const archive::Limits& limits) const;
};

// What the file's first bytes show it to be (Kind::kUnknown when it cannot
// be read).
archive::Kind Sniff(sys::FS& fs, const std::string& path);

// The SHA-256 of the file as 64 lower-case hexadecimal digits; an empty path
// gives the empty text.
Result<std::string> HashFile(sys::FS& fs, const std::string& path);

// HashFile of a freshly fetched archive, checked against pin (a known
// digest, any letter case; empty: nothing to check). A mismatch removes the
// file, so a tampered download is never unpacked or reused, and fails with
// "sha256 mismatch for <path>: got <digest>, want <pin>".
Result<std::string> HashAndCheckPin(sys::FS& fs, const std::string& path, const std::string& pin);

// The system's temporary directory.
std::string SystemTempDir();

}  // namespace gorvik::inspect
