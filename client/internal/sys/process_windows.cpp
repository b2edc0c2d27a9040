#include "client/internal/sys/process.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>

namespace gorvik::sys {
namespace {

// Fixed tables, as on POSIX (process_posix.cpp): the console handler runs
// on a thread of its own while the program may be anywhere.
constexpr std::size_t kMaxPath = 32768;
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
  wchar_t path[kMaxPath];
};
std::array<Slot, 64> g_slots;
std::array<Slot, 16> g_dir_slots;

// Removes path with everything below it. The program goes on running
// beside the handler and may still add a file, so the tree is walked a few
// times; a file the program holds open goes when the process ends.
void RemoveTree(const std::wstring& path, int depth) {
  if (::DeleteFileW(path.c_str()) || depth > 64) return;
  for (int pass = 0; pass < 4; ++pass) {
    if (::RemoveDirectoryW(path.c_str())) return;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
      if (std::wcscmp(fd.cFileName, L".") == 0 || std::wcscmp(fd.cFileName, L"..") == 0) continue;
      const std::wstring child = path + L"\\" + fd.cFileName;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(child.c_str(), fd.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
      }
      RemoveTree(child, depth + 1);
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
  }
}

BOOL WINAPI OnInterrupt(DWORD) {
  RemoveTrackedTemps();
  static const char kMsg[] = "gorvik: interrupted\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kMsg, sizeof kMsg - 1, &written, nullptr);
  return FALSE;  // the default handler ends the process
}

bool ToWide(const std::string& s, wchar_t* out, std::size_t cap) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, out, static_cast<int>(cap));
  return n > 0;
}

void Track(Slot* first, Slot* last, const std::string& path) {
  for (auto s = first; s != last; ++s) {
    int expected = 0;
    if (!s->state.compare_exchange_strong(expected, 1)) continue;
    if (!ToWide(path, s->path, kMaxPath)) {
      s->state.store(0);
      return;
    }
    s->state.store(2);
    return;
  }
}

void Untrack(Slot* first, Slot* last, const std::string& path) {
  static thread_local std::array<wchar_t, kMaxPath> wide;
  if (!ToWide(path, wide.data(), wide.size())) return;
  for (auto s = first; s != last; ++s) {
    if (s->state.load() == 2 && std::wcscmp(wide.data(), s->path) == 0) {
      s->state.store(0);
      return;
    }
  }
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

void TrackTemp(const std::string& path) { Track(g_slots.data(), g_slots.data() + g_slots.size(), path); }
void UntrackTemp(const std::string& path) { Untrack(g_slots.data(), g_slots.data() + g_slots.size(), path); }
void TrackTempDir(const std::string& path) { Track(g_dir_slots.data(), g_dir_slots.data() + g_dir_slots.size(), path); }
void UntrackTempDir(const std::string& path) {
  Untrack(g_dir_slots.data(), g_dir_slots.data() + g_dir_slots.size(), path);
}

void RemoveTrackedTemps() {
  for (auto& s : g_slots) {
    if (s.state.load() == 2) ::DeleteFileW(s.path);
  }
  for (auto& s : g_dir_slots) {
    if (s.state.load() == 2) RemoveTree(s.path, 0);
  }
}

void InstallInterruptCleanup() { ::SetConsoleCtrlHandler(OnInterrupt, TRUE); }

}  // namespace gorvik::sys
