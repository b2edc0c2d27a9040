// Small file helpers of the release publisher.
#pragma once

#include <string>

#include "shared/base/result.h"

namespace gorvik::server::releases {

// Writes data to path through a temporary file in the same directory,
// flushed to disk, then renamed over path.
Error WriteFileAtomic(const std::string& path, const std::string& data, int mode);
Result<std::string> ReadFile(const std::string& path);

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
