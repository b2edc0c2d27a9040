// The filesystem seam. Every component that touches files receives an FS;
// OSFS is the real one, MemFS (tests/support/memfs.h) the recording stand-in
// for tests.
// Error texts follow one form for both: "<op> <path>: <reason>", and a
// missing file's error carries errs::kNotExist.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::sys {

struct FileInfo {
  std::string name;  // base name
  bool is_dir = false;
  bool is_symlink = false;  // only from Lstat
  std::int64_t size = 0;
  std::uint32_t mode = 0;  // permission bits
  // The last modification, in nanoseconds since 1970-01-01 UTC (as fine as
  // the filesystem keeps it). Compared only for equality: whether a file
  // changed since it was last looked at.
  std::int64_t mtime_ns = 0;
};

struct DirEntry {
  std::string name;
  bool is_dir = false;
};

// A held lock (FS::Lock); destroying it releases the lock.
class Lock {
 public:
  virtual ~Lock() = default;
};

// An open file: read from Open, written from Create/CreateTemp.
class File {
 public:
  virtual ~File() = default;
  virtual const std::string& Name() const = 0;
  // Reads up to n bytes; 0 means end of file.
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
  virtual Error Write(std::string_view data) = 0;
  // Reads up to n bytes at offset, leaving the read position where it was;
  // 0 means end of file. An error for files not open for reading, and one
  // carrying errs::kNotSupported where the file cannot.
  virtual Result<std::size_t> ReadAt(char* /*buf*/, std::size_t /*n*/, std::int64_t /*offset*/) {
    return Error::Tagged("read " + Name() + ": not supported", errs::kNotSupported);
  }
  // Copies up to n bytes from src's position to this file's inside the
  // system (they never pass through this process) and moves both; 0 means
  // src is at its end. An error carrying errs::kNotSupported, with nothing
  // copied, where the system cannot copy between these two files: the caller
  // copies through a buffer instead.
  virtual Result<std::size_t> CopyFrom(File& src, std::size_t /*n*/) {
    return Error::Tagged("copy " + src.Name() + " to " + Name() + ": not supported", errs::kNotSupported);
  }
  // Moves the read position to offset bytes from the start; reading at or
  // past the end gives 0 bytes. Files that cannot seek return an error.
  virtual Error Seek(std::int64_t /*offset*/) { return Error::New("seek " + Name() + ": not supported"); }
  // Flushes written data to stable storage.
  virtual Error Sync() = 0;
  // Starts writing what was written so far to stable storage without
  // waiting for it, so that a later Sync finds less left to do: a hint for
  // long writes, which systems without it ignore.
  virtual void StartFlush() {}
  virtual Error Close() = 0;
};

class FS {
 public:
  virtual ~FS() = default;
  virtual Result<FileInfo> Stat(const std::string& path) = 0;
  virtual Result<FileInfo> Lstat(const std::string& path) = 0;
  virtual Result<std::unique_ptr<File>> Open(const std::string& path) = 0;
  // Creates or truncates a file for writing.
  virtual Result<std::unique_ptr<File>> Create(const std::string& path, std::uint32_t perm) = 0;
  // Opens a file for writing at its end, keeping what it holds (created
  // with perm when missing).
  virtual Result<std::unique_ptr<File>> Append(const std::string& path, std::uint32_t perm) = 0;
  virtual Result<std::string> ReadFile(const std::string& path) = 0;
  virtual Error WriteFile(const std::string& path, std::string_view data, std::uint32_t perm) = 0;
  virtual Error MkdirAll(const std::string& path, std::uint32_t perm) = 0;
  // Entries sorted by name.
  virtual Result<std::vector<DirEntry>> ReadDir(const std::string& path) = 0;
  // Removes a file or an empty directory.
  virtual Error Remove(const std::string& path) = 0;
  // Removes a tree; a missing path is not an error.
  virtual Error RemoveAll(const std::string& path) = 0;
  virtual Error Rename(const std::string& from, const std::string& to) = 0;
  virtual Error Chmod(const std::string& path, std::uint32_t perm) = 0;
  // Creates a new file in dir named from pattern, whose last "*" is replaced
  // by a random suffix (appended when there is no "*"). Mode 0600.
  virtual Result<std::unique_ptr<File>> CreateTemp(const std::string& dir, const std::string& pattern) = 0;
  // Creates a new directory in dir named from pattern as CreateTemp does.
  virtual Result<std::string> MkdirTemp(const std::string& dir, const std::string& pattern) = 0;
  virtual Error Symlink(const std::string& target, const std::string& link) = 0;
  // Makes the new file to a clone of the file from that shares its blocks
  // (a reflink): no bytes are written, and the two stay independent files.
  // An error where the filesystem cannot (the caller then copies); nothing
  // is left at to then.
  virtual Error Clone(const std::string& from, const std::string& to) {
    return Error::New("clone " + from + " " + to + ": not supported");
  }
  // Gives the file from the new, second name to (a hard link): both names
  // are then the same file. An error where the filesystem cannot.
  virtual Error Link(const std::string& from, const std::string& to) {
    return Error::New("link " + from + " " + to + ": not supported");
  }
  // Makes a directory's entries (renames, creations) durable.
  virtual Error SyncDir(const std::string& dir) = 0;
  // Takes an exclusive advisory lock on the lock file at path (created when
  // missing; its directory must exist), waiting while another process or
  // thread holds it. The same thread may take a lock it already holds. The
  // OS's lock (LockFileOS) unless a stand-in overrides it.
  virtual Result<std::unique_ptr<Lock>> LockFile(const std::string& path);
};

// The OS's exclusive lock between processes: flock on POSIX, LockFileEx on
// Windows; released when the returned Lock goes (or the process ends). Not
// re-entrant by itself: FS::LockFile adds that.
Result<std::unique_ptr<Lock>> LockFileOS(const std::string& path);

// Walks root and everything below it in lexical order, calling fn with each
// path (root first) and whether it is a directory. fn returning kSkipDir for
// a directory skips its contents; any other error stops the walk.
inline constexpr Sentinel kSkipDir{"skip this directory"};
Error Walk(FS& fs, const std::string& root, const std::function<Error(const std::string& path, bool is_dir)>& fn);

// Whether err is (or wraps) the not-exist error.
inline bool IsNotExist(const Error& err) { return err.Is(errs::kNotExist); }

// The OS filesystem.
std::unique_ptr<FS> NewOSFS();

}  // namespace gorvik::sys
