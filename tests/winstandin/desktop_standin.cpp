// Built as explorer.exe: starts the program given as its first argument
// with the rest as its arguments, as the desktop shell would, and exits with
// its status.
#include <windows.h>

#include <string>

#include "client/internal/sys/wide_windows.h"

int wmain(int argc, wchar_t** argv) {
  std::wstring cmdline;
  for (int i = 1; i < argc; ++i) {
    if (!cmdline.empty()) cmdline += L' ';
    cmdline += gorvik::sys::win::QuoteArg(argv[i]);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 127;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
