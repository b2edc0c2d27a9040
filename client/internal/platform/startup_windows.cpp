// Windows start-up: arguments from the wide command line (the narrow argv is
// in the ANSI code page), UTF-8 output, and the desktop-shell check.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// after windows.h
#include <shellapi.h>
#include <tlhelp32.h>

#include <iostream>

#include "client/internal/platform/linebuf.h"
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

namespace {

// Writes text to a standard handle: to a console as UTF-16 through
// WriteConsoleW (whatever its code page), to a pipe or file as the UTF-8
// bytes themselves.
bool WriteStd(HANDLE h, bool console, std::string_view text) {
  if (console) {
    const std::wstring wide = sys::win::Widen(text);
    for (std::size_t done = 0; done < wide.size();) {
      DWORD n = 0;
      if (!WriteConsoleW(h, wide.data() + done, static_cast<DWORD>(wide.size() - done), &n, nullptr) || n == 0) {
        return false;
      }
      done += n;
    }
    return true;
  }
  for (std::size_t done = 0; done < text.size();) {
    DWORD n = 0;
    if (!WriteFile(h, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

// std::cout or std::cerr writing whole lines to its handle. The buffer
// lives as long as the process: the streams are flushed at its very end.
void WholeLines(std::ostream& stream, DWORD std_id) {
  HANDLE h = GetStdHandle(std_id);
  DWORD mode = 0;
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  const bool console = GetConsoleMode(h, &mode) != 0;
  stream.rdbuf(new LineBuf([h, console](std::string_view text) { return WriteStd(h, console, text); }));
}

}  // namespace

// Output is UTF-8 with "\n" line ends, byte for byte what the Linux build
// writes: the C runtime's text mode would turn each "\n" into "\r\n", and
// its unbuffered stderr would hand the console one byte at a time.
void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::cout.flush();
  std::cerr.flush();
  WholeLines(std::cout, STD_OUTPUT_HANDLE);
  WholeLines(std::cerr, STD_ERROR_HANDLE);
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
