#include "client/internal/sys/process.h"
#include "client/internal/sys/temp_slots.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace gorvik::sys {
namespace {

// The console handler runs on a thread of its own while the program may be
// anywhere: the tracked paths sit in fixed tables.
constexpr std::size_t kMaxPath = 32768;
TempSlots<wchar_t, kMaxPath, 64> g_files;
TempSlots<wchar_t, kMaxPath, 16> g_dirs;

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

bool Encode(const std::string& s, wchar_t* out, std::size_t cap) {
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

void TrackTemp(const std::string& path) { g_files.Track(path, Encode); }
void UntrackTemp(const std::string& path) { g_files.Untrack(path, Encode); }
void TrackTempDir(const std::string& path) { g_dirs.Track(path, Encode); }
void UntrackTempDir(const std::string& path) { g_dirs.Untrack(path, Encode); }

void RemoveTrackedTemps() {
  g_files.ForEachInUse([](const wchar_t* path) { ::DeleteFileW(path); });
  g_dirs.ForEachInUse([](const wchar_t* path) { RemoveTree(path, 0); });
}

void InstallInterruptCleanup() { ::SetConsoleCtrlHandler(OnInterrupt, TRUE); }

}  // namespace gorvik::sys
