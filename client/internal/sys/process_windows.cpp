#include "client/internal/sys/process.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>

namespace gorvik::sys {
namespace {

// A fixed table, as on POSIX (process_posix.cpp): the console handler runs
// on a thread of its own while the program may be anywhere.
constexpr std::size_t kMaxPath = 32768;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  wchar_t path[kMaxPath];
};
std::array<Slot, 64> g_slots;

BOOL WINAPI OnInterrupt(DWORD) {
  for (auto& s : g_slots) {
    if (s.state.load() == 2) ::DeleteFileW(s.path);
  }
  static const char kMsg[] = "gorvik: interrupted\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kMsg, sizeof kMsg - 1, &written, nullptr);
  return FALSE;  // the default handler ends the process
}

bool ToWide(const std::string& s, wchar_t* out, std::size_t cap) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out, static_cast<int>(cap));
  return n > 0;
}

}  // namespace

int CurrentPID() { return static_cast<int>(::GetCurrentProcessId()); }

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool alive = ::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  ::CloseHandle(h);
  return alive;
}

void TrackTemp(const std::string& path) {
  for (auto& s : g_slots) {
    int expected = 0;
    if (!s.state.compare_exchange_strong(expected, 1)) continue;
    if (!ToWide(path, s.path, kMaxPath)) {
      s.state.store(0);
      return;
    }
    s.state.store(2);
    return;
  }
}

void UntrackTemp(const std::string& path) {
  static thread_local std::array<wchar_t, kMaxPath> wide;
  if (!ToWide(path, wide.data(), wide.size())) return;
  for (auto& s : g_slots) {
    if (s.state.load() == 2 && std::wcscmp(wide.data(), s.path) == 0) {
      s.state.store(0);
      return;
    }
  }
}

void InstallInterruptCleanup() { ::SetConsoleCtrlHandler(OnInterrupt, TRUE); }

}  // namespace gorvik::sys
