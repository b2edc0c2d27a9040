#include "client/internal/sys/process.h"

#include <signal.h>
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

void OnInterrupt(int sig) {
  for (auto& s : g_slots) {
    if (s.state.load() == 2) ::unlink(s.path);
  }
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

void TrackTemp(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (auto& s : g_slots) {
    int expected = 0;
    if (!s.state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.state.store(2);
    return;
  }
}

void UntrackTemp(const std::string& path) {
  for (auto& s : g_slots) {
    if (s.state.load() == 2 && path == s.path) {
      s.state.store(0);
      return;
    }
  }
}

void InstallInterruptCleanup() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace gorvik::sys
