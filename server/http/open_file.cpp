/*
 * Opens a regular file below a directory by walking the name one segment at a time with openat,
 * each step relative to the descriptor of the one before, and reads such a file into memory.
 */
#include "server/http/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "shared/base/strings.h"

namespace gorvik::server::http {

Result<OpenedFile> OpenBelow(const std::string& dir, std::string_view relative) {
  auto segments = strs::Split(relative, "/");
  for (const auto& seg : segments) {
    if (seg.empty() || seg == "." || seg == ".." || seg.find('\0') != std::string::npos) {
      return Error::Tagged("open " + std::string(relative) + ": bad name", kErrNotServed);
    }
  }
  File current(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.Fd() < 0) return Error::Tagged("open " + dir + ": " + std::strerror(errno), kErrNotServed);
  // Handles every segment but the last; "v1.0.0/gorvik.zip" takes one turn, a bare file name none.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    // O_NOFOLLOW covers just the final component of a path, so a link in the middle is refused
    // only because each segment gets its own openat.
    File next(::openat(current.Fd(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.Fd() < 0) return Error::Tagged("open " + std::string(relative) + ": not a directory", kErrNotServed);
    current = std::move(next);
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused
  // below anyway); it changes nothing for a regular file.
  File file(::openat(current.Fd(), segments.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Fd() < 0) return Error::Tagged("open " + std::string(relative) + ": missing or a link", kErrNotServed);
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Error::Tagged("open " + std::string(relative) + ": not a regular file", kErrNotServed);
  }
  return OpenedFile{.file = std::move(file), .size = static_cast<std::uint64_t>(st.st_size)};
}

Result<std::string> ReadWhole(const OpenedFile& f, std::uint64_t max) {
  if (f.size > max) return Error::New("file too large to read whole");
  std::string out(static_cast<std::size_t>(f.size), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    // pread takes its own offset and leaves the descriptor's position alone, so the same file can
    // be read again; a short read continues at done.
    ssize_t n = ::pread(f.file.Fd(), out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // End of file before size bytes is an error, as the rest of out would still be zero bytes.
    if (n <= 0) return Error::New(n < 0 ? std::string("read: ") + std::strerror(errno) : "read: file shrank");
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace gorvik::server::http
