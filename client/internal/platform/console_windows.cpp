// The Windows console: GetConsoleMode tells a console from a pipe or file;
// passwords are read with echo input switched off.
#include <windows.h>

#include <atomic>

#include "client/internal/platform/console.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"

namespace gorvik::platform {
namespace {

// GetConsoleMode fails on a handle that is no console, so its success is the whole answer and mode
// goes unread.
bool IsConsole(DWORD std_id) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(std_id), &mode) != 0;
}

// ReadPasswordNoEcho fills g_in and g_saved before it registers the handler, which Windows runs on
// a thread of its own.
HANDLE g_in = nullptr;
DWORD g_saved = 0;
// True while the console mode still has to be put back; exchange(false) lets either the handler or
// the reader do it, not both.
std::atomic<bool> g_restore{false};

BOOL WINAPI RestoreOnBreak(DWORD) {
  if (g_restore.exchange(false)) SetConsoleMode(g_in, g_saved);
  return FALSE;  // the default handler ends the process
}

}  // namespace

bool StdinIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StderrIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

Result<std::string> ReadPasswordNoEcho() {
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  if (!GetConsoleMode(g_in, &g_saved)) return Errorf("read password: %s", sys::win::Message(GetLastError()));
  SetConsoleCtrlHandler(RestoreOnBreak, TRUE);
  // Set before the mode changes, so a break right after the change still brings echo back.
  g_restore.store(true);
  // Processed input keeps Ctrl+C a break instead of a character of the password.
  if (!SetConsoleMode(g_in, (g_saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT)) {
    g_restore.store(false);
    SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
    return Errorf("read password: %s", sys::win::Message(GetLastError()));
  }
  std::wstring line;
  Error err;
  for (;;) {
    wchar_t c;
    DWORD n = 0;
    if (!ReadConsoleW(g_in, &c, 1, &n, nullptr)) {
      err = Errorf("read password: %s", sys::win::Message(GetLastError()));
      break;
    }
    // Enter arrives as "\r\n": the loop stops at "\n", and the "\r" left in line is dropped
    // further down.
    if (n == 0 || c == L'\n') break;
    line += c;
  }
  if (g_restore.exchange(false)) SetConsoleMode(g_in, g_saved);
  SetConsoleCtrlHandler(RestoreOnBreak, FALSE);
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  if (!err.ok()) return err;
  return sys::win::Narrow(line);
}

}  // namespace gorvik::platform
