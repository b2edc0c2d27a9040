#include <map>

#include "client/internal/sys/fs.h"

namespace gorvik::sys {
namespace {

// The lock files this thread holds, so that it can take one again without
// waiting for itself; the OS lock goes when the last holder lets go.
struct Held {
  std::unique_ptr<Lock> os_lock;
  int depth = 0;
};
thread_local std::map<std::string, Held> t_held;

class HeldLock : public Lock {
 public:
  explicit HeldLock(std::string path) : path_(std::move(path)) {}
  ~HeldLock() override {
    auto it = t_held.find(path_);
    if (it != t_held.end() && --it->second.depth == 0) t_held.erase(it);
  }

 private:
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<Lock>> FS::LockFile(const std::string& path) {
  auto it = t_held.find(path);
  if (it == t_held.end()) {
    auto os_lock = LockFileOS(path);
    if (!os_lock.ok()) return os_lock.error();
    it = t_held.emplace(path, Held{std::move(*os_lock), 0}).first;
  }
  ++it->second.depth;
  return std::unique_ptr<Lock>(new HeldLock(path));
}

}  // namespace gorvik::sys
