/*
 * Wraps POSIX file calls so that failures come back as errors naming the path and descriptors are
 * owned by objects. WriteFileAtomic replaces a file whole, while RegularFile and FileLock hold a
 * descriptor from their factory method until the destructor closes it. A moved-from object holds
 * -1, which the destructors skip.
 */
#include "server/releases/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "shared/base/format.h"

namespace gorvik::server::releases {

Error WriteFileAtomic(const std::string& path, const std::string& data, int mode) {
  std::random_device rd;
  std::string tmp = path + ".tmp-" + std::to_string(rd());
  // O_EXCL makes a clash with an existing temporary name an error instead of a write into another
  // writer's file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Errorf("write %s: %s", path, std::strerror(errno));
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before the cleanup calls, which may overwrite errno.
      Error err = Errorf("write %s: %s", path, std::strerror(errno));
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    Error err = Errorf("write %s: %s", path, std::strerror(errno));
    ::unlink(tmp.c_str());
    return err;
  }
  // Comes after the fsync, so that a crash cannot leave the new name on data that never reached
  // the disk.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error err = Errorf("write %s: %s", path, std::strerror(errno));
    ::unlink(tmp.c_str());
    return err;
  }
  // The rename is an entry in the directory, so the directory is flushed as well. This is best
  // effort: the new file is already in place, and a failure here is not reported.
  std::string dir = std::filesystem::path(path).parent_path().string();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Error();
}

Result<std::string> ReadFile(const std::string& path) {
  std::error_code ec;
  // Publish and Refresh look for the kNotExist tag to recognise a directory without a manifest.
  if (!std::filesystem::exists(path, ec)) return Error::Tagged(Sprintf("read %s: no such file", path), errs::kNotExist);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Errorf("read %s: %s", path, std::strerror(errno));
  std::ostringstream ss;
  // For an empty file this sets failbit on ss, not on in, so the result is an empty string and no
  // error.
  ss << in.rdbuf();
  if (in.bad()) return Errorf("read %s: read error", path);
  return ss.str();
}

Result<RegularFile> RegularFile::Open(const std::string& path, bool follow_link) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    if (errno == ELOOP && !follow_link) return Errorf("%s is a symbolic link; give the file itself", path);
    return Errorf("open %s: %s", path, std::strerror(errno));
  }
  struct stat st {};
  // Asks the descriptor, not the path, so the file checked is the one later read even if the path
  // is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    Error err = Errorf("stat %s: %s", path, std::strerror(errno));
    ::close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    const char* what = S_ISDIR(st.st_mode) ? "a directory" : S_ISFIFO(st.st_mode) ? "a FIFO" : "a device or socket";
    return Errorf("%s is %s, not a regular file", path, what);
  }
  return RegularFile(fd, static_cast<long long>(st.st_size));
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads from the descriptor's current offset, so it gives the whole file only when nothing was
// read through Fd() before.
Result<std::string> RegularFile::ReadAll(const std::string& path, long long max_bytes) const {
  if (size_ > max_bytes) return Errorf("%s is larger than %d bytes", path, max_bytes);
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errorf("read %s: %s", path, std::strerror(errno));
    if (n == 0) break;
    // The size may grow after the check: the cap holds for what is read.
    if (static_cast<long long>(out.size()) + n > max_bytes)
      return Errorf("%s is larger than %d bytes", path, max_bytes);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<FileLock> FileLock::Take(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Errorf("lock %s: %s", path, std::strerror(errno));
  // Waits until any other holder lets go. Closing the descriptor releases the lock; the lock file
  // itself stays.
  if (::flock(fd, LOCK_EX) != 0) {
    Error err = Errorf("lock %s: %s", path, std::strerror(errno));
    ::close(fd);
    return err;
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace gorvik::server::releases
