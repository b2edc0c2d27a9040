// Small file helpers of the release publisher.
#pragma once

#include <string>

#include "shared/base/result.h"

namespace gorvik::server::releases {

// Writes data to path through a temporary file in the same directory,
// flushed to disk, then renamed over path.
Error WriteFileAtomic(const std::string& path, const std::string& data, int mode);
Result<std::string> ReadFile(const std::string& path);

// A regular file opened for reading, checked on the open descriptor: the
// open never waits for a FIFO's writer (O_NONBLOCK) and, unless follow_link,
// does not follow a symbolic link; a directory, FIFO or device is refused
// with an error naming the path.
class RegularFile {
 public:
  static Result<RegularFile> Open(const std::string& path, bool follow_link);
  RegularFile(RegularFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  int Fd() const { return fd_; }
  long long Size() const { return size_; }
  // The whole file; refused when it holds more than max_bytes.
  Result<std::string> ReadAll(const std::string& path, long long max_bytes) const;

 private:
  RegularFile(int fd, long long size) : fd_(fd), size_(size) {}
  int fd_;
  long long size_;
};

// Holds an exclusive lock on a file (flock) for its lifetime.
class FileLock {
 public:
  static Result<FileLock> Take(const std::string& path);
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace gorvik::server::releases
