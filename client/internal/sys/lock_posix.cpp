// POSIX: flock on an open descriptor of the lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "client/internal/sys/fs.h"
#include "shared/base/format.h"

namespace gorvik::sys {
namespace {

// The lock files this thread holds, so that it can take one again without
// waiting for itself; the lock goes with the descriptor when the last holder
// lets go.
struct HeldLock {
  int fd = -1;
  int depth = 0;
};
thread_local std::map<std::string, HeldLock> t_held;

class OSLock : public Lock {
 public:
  explicit OSLock(std::string path) : path_(std::move(path)) {}
  ~OSLock() override {
    auto it = t_held.find(path_);
    if (it == t_held.end() || --it->second.depth > 0) return;
    ::close(it->second.fd);  // releases the lock
    t_held.erase(it);
  }

 private:
  std::string path_;
};

Error LockErr(const std::string& path, int e) {
  std::string reason = std::strerror(e);
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  std::string msg = Sprintf("lock %s: %s", path, reason);
  return e == ENOENT || e == ENOTDIR ? Error::Tagged(std::move(msg), errs::kNotExist) : Error::New(std::move(msg));
}

}  // namespace

Result<std::unique_ptr<Lock>> LockFileOS(const std::string& path) {
  auto held = t_held.find(path);
  if (held != t_held.end()) {
    ++held->second.depth;
    return std::unique_ptr<Lock>(new OSLock(path));
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return LockErr(path, errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    return LockErr(path, e);
  }
  t_held[path] = HeldLock{fd, 1};
  return std::unique_ptr<Lock>(new OSLock(path));
}

}  // namespace gorvik::sys
