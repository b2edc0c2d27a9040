#include "client/internal/sys/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace gorvik::sys {
namespace {

// A fixed table rather than a container: the signal handler may only read
// memory that is never reallocated, and only call async-signal-safe
// functions (unlink, write, raise).
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  char path[PATH_MAX];
};
std::array<Slot, 64> g_slots;
std::array<Slot, 16> g_dir_slots;

// Removes name in the directory parent with everything below it, using only
// calls a signal handler may make (openat, getdents64, unlinkat, close):
// nftw and std::filesystem may allocate or take locks.
void RemoveTreeAt(int parent, const char* name, int depth) {
  if (::unlinkat(parent, name, 0) == 0 || depth > 64) return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  for (int pass = 0; pass < 4; ++pass) {
    alignas(8) char buf[4096];
    bool any = false;
    for (long n; (n = ::syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;) {
      // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
      for (long off = 0; off < n;) {
        unsigned short reclen = 0;
        std::memcpy(&reclen, buf + off + 16, sizeof reclen);
        const char* entry = buf + off + 19;
        off += reclen;
        if (std::strcmp(entry, ".") == 0 || std::strcmp(entry, "..") == 0) continue;
        any = true;
        RemoveTreeAt(fd, entry, depth + 1);
      }
    }
    if (!any) break;
    ::lseek(fd, 0, SEEK_SET);
  }
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

void Track(Slot* first, Slot* last, const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (auto s = first; s != last; ++s) {
    int expected = 0;
    if (!s->state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(s->path, path.c_str(), path.size() + 1);
    s->state.store(2);
    return;
  }
}

void Untrack(Slot* first, Slot* last, const std::string& path) {
  for (auto s = first; s != last; ++s) {
    if (s->state.load() == 2 && path == s->path) {
      s->state.store(0);
      return;
    }
  }
}

void OnInterrupt(int sig) {
  RemoveTrackedTemps();
  static const char kMsg[] = "gorvik: interrupted\n";
  (void)!::write(STDERR_FILENO, kMsg, sizeof kMsg - 1);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

int CurrentPID() { return static_cast<int>(::getpid()); }

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void TrackTemp(const std::string& path) { Track(g_slots.data(), g_slots.data() + g_slots.size(), path); }
void UntrackTemp(const std::string& path) { Untrack(g_slots.data(), g_slots.data() + g_slots.size(), path); }
void TrackTempDir(const std::string& path) { Track(g_dir_slots.data(), g_dir_slots.data() + g_dir_slots.size(), path); }
void UntrackTempDir(const std::string& path) {
  Untrack(g_dir_slots.data(), g_dir_slots.data() + g_dir_slots.size(), path);
}

void RemoveTrackedTemps() {
  for (auto& s : g_slots) {
    if (s.state.load() == 2) ::unlink(s.path);
  }
  for (auto& s : g_dir_slots) {
    if (s.state.load() == 2) RemoveTreeAt(AT_FDCWD, s.path, 0);
  }
}

void InstallInterruptCleanup() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace gorvik::sys
