// File helpers shared by many components.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/fs.h"

namespace gorvik::fsutil {

// Replaces path as a whole: a reader sees the old or the new contents, and
// after a power cut the file holds one of them (data and directory entry are
// flushed). The directory must exist; no temporary file is left behind.
Error WriteFileAtomic(sys::FS& fs, const std::string& path, std::string_view data, std::uint32_t perm);

// Replaces path as a whole like WriteFileAtomic, without flushing to disk:
// for files gorvik writes afresh each time (rendered engine configuration),
// where a reader must never see half a file but a power cut right after the
// write may lose it. Much cheaper than a durable write.
Error ReplaceFile(sys::FS& fs, const std::string& path, std::string_view data, std::uint32_t perm);

// Copies what is left to read of from into to: inside the system where it
// can copy between the two files, else in blocks (never whole in memory).
// Read and write errors are returned unchanged; neither file is closed.
Error CopyContents(sys::File& from, sys::File& to);

// Copies what is left to read of from into to and returns the SHA-256 of the
// bytes copied (64 lower-case hexadecimal digits). check_first sees the first
// chunk read (at least 16 bytes unless the file is shorter, at most 1 MiB)
// before anything is written; an error it returns stops the copy and is
// returned. The rest goes inside the system where it can copy between the two
// files and to is open for reading too (as CreateTemp's files are), while a
// second thread reads back and hashes what arrives, so the digest is of the
// bytes stored; elsewhere a second thread reads and hashes ahead into a small
// ring of buffers (a few MiB whatever the size) while this one writes. Read
// and write errors are returned unchanged; neither file is synced or closed.
Result<std::string> CopyHashed(sys::File& from, sys::File& to,
                               const std::function<Error(std::string_view first)>& check_first = nullptr);

// Closes a file opened for reading when it goes out of scope; a read-only
// file has nothing to lose to a failed close.
class ReadCloser {
 public:
  explicit ReadCloser(sys::File& f) : f_(f) {}
  ~ReadCloser() { f_.Close().IgnoreError(); }
  ReadCloser(const ReadCloser&) = delete;
  ReadCloser& operator=(const ReadCloser&) = delete;

 private:
  sys::File& f_;
};

// Flushes the data of the file at path to stable storage. It is opened for
// writing (Windows flushes only such handles) and left unchanged.
Error SyncFile(sys::FS& fs, const std::string& path);

// Flushes the data of every file in paths as SyncFile does, each once and
// several at a time: the disk then serves waiting flushes together (ext4
// flushes the disk's cache for every file, even one whose data is already
// written). All are flushed; the error of the first failing path in order
// is returned.
Error SyncFiles(sys::FS& fs, const std::vector<std::string>& paths);

// Flushes a tree made to be renamed into place as a whole: with files, every
// regular file below root (symbolic links are entries, not data), then every
// directory, root last, so that after the rename and a flush of its new
// parent a power cut leaves the tree whole.
Error SyncTree(sys::FS& fs, const std::string& root, bool files);

// Whether path can be stat'ed.
bool Exists(sys::FS& fs, const std::string& path);

// The SHA-256 of a file's contents (64 lower-case hexadecimal digits), read
// in chunks; errors of the filesystem pass through unchanged.
Result<std::string> Sha256File(sys::FS& fs, const std::string& path);

// The lock file that guards the files of dir against writers in other
// processes: ".gorvik.lock" in dir.
std::string LockPath(const std::string& dir);

// Runs change while holding the exclusive lock of dir (the directory is
// created when missing): for one load-change-save of a file in dir, so that
// no other writer's update is lost. Hold it for nothing slow (downloads,
// copies, engine runs): other commands wait for it; and take no other
// directory's lock inside change (two commands taking two locks in opposite
// orders would wait for each other for ever). Error when the lock cannot be
// taken: "lock <lock file>: <cause>"; else change's error.
Error WithDirLock(sys::FS& fs, const std::string& dir, const std::function<Error()>& change);

// gorvik's own temporary files are named "<base>.tmp-<pid>-<random>": the
// process id ties each to the process that made it, so that what a killed
// process left behind can be told from what a running one is writing.

// The CreateTemp pattern of a temporary file for base in this process.
std::string TempPattern(std::string_view base);

// The process id in a temporary file's name, or 0 when the name is not one
// of gorvik's temporary files.
int TempOwner(std::string_view name);

struct TempFile {
  std::string path;
  std::int64_t size = 0;
};

// gorvik's temporary files in dir (not below) whose process has ended.
// A missing directory has none.
std::vector<TempFile> StaleTemps(sys::FS& fs, const std::string& dir, const std::function<bool(int)>& alive = nullptr);

// Removes the files StaleTemps finds, as far as it can; the bytes freed.
std::int64_t RemoveStaleTemps(sys::FS& fs, const std::string& dir, const std::function<bool(int)>& alive = nullptr);

// gorvik's temporary directories in dir (not below) whose names start with
// prefix and whose process has ended, with the bytes of the files in them.
std::vector<TempFile> StaleTempDirs(sys::FS& fs, const std::string& dir, std::string_view prefix,
                                    const std::function<bool(int)>& alive = nullptr);

// Removes, as far as it can, the temporary directories in dir (not below)
// whose names start with prefix and whose process has ended: what a killed
// install or unpack left half made.
void RemoveStaleTempDirs(sys::FS& fs, const std::string& dir, std::string_view prefix,
                         const std::function<bool(int)>& alive = nullptr);

// Creates a temporary directory "<base>.tmp-<pid>-<random>" in dir, after
// removing the stale temporary directories there whose names start with
// sweep_prefix.
Result<std::string> MkdirTemp(sys::FS& fs, const std::string& dir, std::string_view base,
                              std::string_view sweep_prefix);

// Creates a temporary file for base in dir, after removing the stale
// temporary files there.
Result<std::unique_ptr<sys::File>> CreateTemp(sys::FS& fs, const std::string& dir, std::string_view base);

}  // namespace gorvik::fsutil
