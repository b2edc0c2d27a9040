/*
 * Reads a line from the terminal with echo off. The saved mode and signal actions are globals
 * because the signal handler needs them as well as the normal path.
 */
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "client/internal/platform/console.h"
#include "shared/base/format.h"

namespace gorvik::platform {
namespace {
struct termios g_saved;
// Whoever exchanges this to false does the restoring, so the handler and the normal path do not
// both do it.
std::atomic<bool> g_restore{false};
struct sigaction g_old_int, g_old_term;

void RestoreAndReraise(int sig) {
  if (g_restore.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  ::raise(sig);
}
}  // namespace

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

Result<std::string> ReadPasswordNoEcho() {
  if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) return Errorf("read password: %s", std::strerror(errno));
  struct sigaction sa {};
  sa.sa_handler = RestoreAndReraise;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &g_old_int);
  ::sigaction(SIGTERM, &sa, &g_old_term);
  struct termios quiet = g_saved;
  // Only echo is cleared; the other local modes, such as line editing, stay as they were.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Set before echo goes off, so a signal arriving between the two steps still restores the mode.
  g_restore.store(true);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) {
    g_restore.store(false);
    ::sigaction(SIGINT, &g_old_int, nullptr);
    ::sigaction(SIGTERM, &g_old_term, nullptr);
    return Errorf("read password: %s", std::strerror(errno));
  }
  std::string line;
  Error err;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = Errorf("read password: %s", std::strerror(errno));
      break;
    }
    // End of input ends the line too, so text without a newline is returned.
    if (n == 0 || c == '\n') break;
    line += c;
  }
  if (g_restore.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!err.ok()) return err;
  return line;
}

}  // namespace gorvik::platform
