// Windows start-up: arguments from the wide command line (the narrow argv is
// in the ANSI code page), UTF-8 output, and the desktop-shell check.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <tlhelp32.h>

#include "client/internal/platform/startup.h"
#include "client/internal/sys/wide_windows.h"

namespace gorvik::platform {

std::vector<std::string> ProgramArgs(int, char**) {
  int n = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 1; wargv != nullptr && i < n; ++i) out.push_back(sys::win::Narrow(wargv[i]));
  LocalFree(wargv);
  return out;
}

// Output is UTF-8 with "\n" line ends, byte for byte what the Linux build
// writes: the C runtime's text mode would turn each "\n" into "\r\n".
void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// Started by Explorer: the parent process is explorer.exe.
bool StartedFromDesktopShell() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  for (BOOL ok = Process32FirstW(snap, &pe); ok; ok = Process32NextW(snap, &pe))
    if (pe.th32ProcessID == self) parent = pe.th32ParentProcessID;
  bool explorer = false;
  pe.dwSize = sizeof pe;
  for (BOOL ok = Process32FirstW(snap, &pe); ok && parent != 0; ok = Process32NextW(snap, &pe))
    if (pe.th32ProcessID == parent) explorer = lstrcmpiW(pe.szExeFile, L"explorer.exe") == 0;
  CloseHandle(snap);
  return explorer;
}

}  // namespace gorvik::platform
