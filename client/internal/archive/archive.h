// Unpacking downloaded archives (zip, tar.gz, tar.xz, 7z, rar) into a
// directory.
//
// Every entry is checked before anything is written for it: its target,
// the destination joined with the stored name and cleaned, must be the
// destination or lie below it; otherwise extraction stops with a refusal
// naming the entry as stored. Files are streamed from the archive to the
// filesystem, never held whole in memory. Outside the size limits below
// nothing is rolled back: a failure leaves the files extracted so far.
//
// Names: every entry is written under its safe name (SafeName below), never
// under the raw stored one, so that no name holding control characters or
// bytes that are not UTF-8 reaches the disk (Windows refuses such names).
//
// Size limits: the sizes an archive declares for its files are added up
// before anything is written (for zip files and tar archives that can be
// read twice) and the bytes are counted again while they are written. Past
// Limits::max_bytes, or past the destination's free space less a margin,
// extraction stops with an error carrying kErrTooLarge and removes what it
// wrote. Directories are created 0755; regular
// files get the permission bits recorded in the archive (at most 0777), plus
// owner-execute (0100) when `executable` is set. libarchive is opened at
// the first use; when it cannot be, every call returns the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::archive {

inline constexpr std::int64_t kGiB = std::int64_t{1} << 30;
// The most an engine release may unpack to.
inline constexpr std::int64_t kEngineMaxBytes = 2 * kGiB;
// The most a WAD or IWAD archive (Freedoom's release included) may unpack to.
inline constexpr std::int64_t kWADMaxBytes = 8 * kGiB;
// Free space an extraction always leaves on the destination's filesystem.
inline constexpr std::int64_t kFreeSpaceMargin = std::int64_t{64} << 20;

// Carried by the error of an archive that would write more than allowed.
inline constexpr Sentinel kErrTooLarge{"archive too large"};

// Free bytes on the filesystem holding path (or its nearest existing parent).
using FreeSpaceFn = std::function<Result<std::int64_t>(const std::string& path)>;
Result<std::int64_t> OSFreeSpace(const std::string& path);

struct Limits {
  // The most all files together may hold; zero means no cap of its own.
  std::int64_t max_bytes = 0;
  // Where free space is asked; unset asks the operating system. When it
  // fails, only max_bytes applies.
  FreeSpaceFn free_space;
  std::int64_t free_margin = kFreeSpaceMargin;
  // Not a limit but read with them: starts writing each file to disk as
  // soon as it is complete (sys::File::StartFlush), for a caller that
  // flushes every file before it uses them, whose flushes then find little
  // left to do.
  bool start_flush = false;
};

// An opened zip archive, read through its central directory.
class ZipReader {
 public:
  // Opens bytes in memory; they must outlive the reader.
  static Result<std::unique_ptr<ZipReader>> FromBytes(std::string_view bytes);
  // Opens a zip file through fs, reading it in place.
  static Result<std::unique_ptr<ZipReader>> FromFile(sys::FS& fs, const std::string& path);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  Impl& GetImpl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Extracts every entry of zr, in the archive's directory order. Refusal:
// "zip: refusing path outside destination: <name>". A symbolic-link entry
// becomes a regular file holding the link text. Other errors (a checksum
// mismatch, a failed write) pass through unchanged.
Error Unzip(sys::FS& fs, ZipReader& zr, const std::string& dest, bool executable, const Limits& limits = {});
// Opens bytes as a zip archive (an invalid archive's error is returned
// unchanged) and extracts it.
Error UnzipBytes(sys::FS& fs, std::string_view bytes, const std::string& dest, bool executable,
                 const Limits& limits = {});
// Opens the zip file at archive_path and extracts it.
Error UnzipFile(sys::FS& fs, const std::string& archive_path, const std::string& dest, bool executable,
                const Limits& limits = {});

// Extracts a gzip-compressed tar read from stream. Errors: "targz: gzip: ..."
// for a bad gzip header, "targz: tar: ..." for an unreadable tar header,
// "targz: refusing path outside destination: <name>". Regular files and
// directories are extracted; links, devices and FIFOs are skipped. A stream
// is read once: its sizes are only counted while writing.
Error UntarGz(sys::FS& fs, sys::File& stream, const std::string& dest, bool executable, const Limits& limits = {});

// Extracts an xz-compressed tar held in bytes (DSDA-Doom's Linux builds).
// Every regular file gets owner-execute. Refusal: "tar: refusing path outside
// destination: <name>". Links and other special entries are skipped.
Error UntarXZ(sys::FS& fs, std::string_view bytes, const std::string& dest, const Limits& limits = {});
// The same for an xz-compressed tar file read through fs.
Error UntarXZFile(sys::FS& fs, const std::string& archive_path, const std::string& dest, const Limits& limits = {});

// Extracts a 7-Zip or RAR (4 or 5) archive file with the same checks and
// limits as zip: the declared sizes are added up first, every entry's
// target must stay inside dest. Directories and regular files are
// extracted (each file at least 0600); links and special entries are
// skipped. Refusal: "7z: refusing path outside destination: <name>" (or
// "rar: ..."). A file in neither format, or an entry libarchive cannot
// read (an encrypted one, say), fails with libarchive's reason.
Error Unpack7zOrRar(sys::FS& fs, const std::string& archive_path, const std::string& dest, const Limits& limits = {});

// A stored name as it is written to disk: valid UTF-8 (each invalid byte,
// and U+FFFD, which stands for one, becomes "_") with every control
// character, C0 and C1, made "_". Path
// separators and dots are kept, so a name escapes the destination exactly
// when its safe name does.
std::string SafeName(std::string_view name);

// What the first bytes of a file show it to be, whatever its name says.
enum class Kind { kUnknown, kZip, k7z, kRar };
inline constexpr std::size_t kSniffBytes = 6;  // enough bytes of head for Sniff
Kind Sniff(std::string_view head);

// When dir holds exactly one entry and it is a directory, moves that
// directory's children up into dir and removes it; otherwise does nothing.
Error FlattenSingleSubdir(sys::FS& fs, const std::string& dir);

}  // namespace gorvik::archive
