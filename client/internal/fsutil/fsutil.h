// File helpers shared by many components.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Copies what is left to read of from into to, in blocks (never whole in
// memory). Read and write errors are returned unchanged; neither file is
// closed.
Error CopyContents(sys::File& from, sys::File& to);

// Closes a file opened for reading when it goes out of scope; a read-only
// file has nothing to lose to a failed close.
class ReadCloser {
 public:
  explicit ReadCloser(sys::File& f) : f_(f) {}
  ~ReadCloser() { (void)f_.Close(); }
  ReadCloser(const ReadCloser&) = delete;
  ReadCloser& operator=(const ReadCloser&) = delete;

 private:
  sys::File& f_;
};

// Whether path can be stat'ed.
bool Exists(sys::FS& fs, const std::string& path);

}  // namespace gorvik::fsutil
