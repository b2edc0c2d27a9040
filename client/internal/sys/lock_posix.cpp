// POSIX: flock on an open descriptor of the lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/internal/sys/fs.h"
#include "shared/base/format.h"

namespace gorvik::sys {
namespace {

// Owns the descriptor, since the flock lasts as long as it stays open.
class FlockLock : public Lock {
 public:
  explicit FlockLock(int fd) : fd_(fd) {}
  ~FlockLock() override { ::close(fd_); }  // releases the lock

 private:
  int fd_;
};

Error LockErr(const std::string& path, int e) {
  std::string reason = std::strerror(e);
  // "No locks available" becomes "no locks available", while a reason that starts with two
  // capitals keeps them.
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  std::string msg = Sprintf("lock %s: %s", path, reason);
  return e == ENOENT || e == ENOTDIR ? Error::Tagged(std::move(msg), errs::kNotExist) : Error::New(std::move(msg));
}

}  // namespace

Result<std::unique_ptr<Lock>> LockFileOS(const std::string& path) {
  // O_CLOEXEC matters for the lock: a child program that inherited the descriptor would keep the
  // file locked after the close here.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return LockErr(path, errno);
  // LOCK_EX waits until the lock is free; a signal that interrupts the wait starts it again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, because close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return LockErr(path, e);
  }
  return std::unique_ptr<Lock>(new FlockLock(fd));
}

}  // namespace gorvik::sys
