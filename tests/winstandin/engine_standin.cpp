// Stands in for an engine: writes its arguments (after the program name),
// one per line as UTF-8, to "args.txt" beside itself, prints one line to
// each output stream, and exits with the number given after "-exit". Run
// with "-v" alone it answers as DSDA-Doom 0.29.0 does.
#include <windows.h>

#include <cstdio>
#include <string>

#include "client/internal/sys/wide_windows.h"

int wmain(int argc, wchar_t** argv) {
  using gorvik::sys::win::Narrow;
  if (argc == 2 && std::wstring(argv[1]) == L"-v") {
    // Asked for its version as DSDA-Doom is: answered in its words, nothing else done.
    std::fputs("dsda-doom v0.29.0 (stand-in)\n", stdout);
    return 0;
  }
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  const std::wstring dir = self.substr(0, self.find_last_of(L'\\') + 1);
  std::string lines;
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    lines += Narrow(argv[i]) + "\n";
    if (std::wstring(argv[i]) == L"-exit" && i + 1 < argc) code = _wtoi(argv[i + 1]);
  }
  HANDLE f = CreateFileW((dir + L"args.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(f, lines.data(), static_cast<DWORD>(lines.size()), &put, nullptr);
  CloseHandle(f);
  std::fputs("stand-in engine ran\n", stdout);
  std::fputs("stand-in engine warning\n", stderr);
  return code;
}
