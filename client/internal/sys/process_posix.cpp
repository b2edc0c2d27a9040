#include "client/internal/sys/process.h"
#include "client/internal/sys/temp_slots.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace gorvik::sys {
namespace {

// The signal handler only calls async-signal-safe functions (unlink, write,
// raise) on the tracked paths.
TempSlots<char, PATH_MAX, 64> g_files;
TempSlots<char, PATH_MAX, 16> g_dirs;

bool Encode(const std::string& path, char* out, std::size_t cap) {
  if (path.size() >= cap) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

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

void TrackTemp(const std::string& path) { g_files.Track(path, Encode); }
void UntrackTemp(const std::string& path) { g_files.Untrack(path, Encode); }
void TrackTempDir(const std::string& path) { g_dirs.Track(path, Encode); }
void UntrackTempDir(const std::string& path) { g_dirs.Untrack(path, Encode); }

void RemoveTrackedTemps() {
  g_files.ForEachInUse([](const char* path) { ::unlink(path); });
  g_dirs.ForEachInUse([](const char* path) { RemoveTreeAt(AT_FDCWD, path, 0); });
}

void InstallInterruptCleanup() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace gorvik::sys
