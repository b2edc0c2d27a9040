// Windows: CreateProcessW with the given environment block and pipes for the
// three standard streams, each drained by its own thread.
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "client/internal/sys/wide_windows.h"
#include "tests/support/run_program.h"
#include "tests/support/shell_line.h"

namespace gorvik::testsupport {
namespace {

// Takes ownership of h. The loop ends when ReadFile fails, as it does once each write handle to
// the pipe is closed and the buffered bytes are consumed. out must outlive the thread that runs
// this.
void Drain(HANDLE h, std::string* out) {
  char buf[8192];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out->append(buf, n);
  CloseHandle(h);
}

// Both ends are created inheritable, then the parent's end has that flag cleared. If the child
// inherited the write end of its own standard input, it would hold that pipe open itself and never
// see end of input. With child_reads true the child gets rd and the parent wr; with false it is
// the other way round.
void MakePipe(HANDLE& parent_end, HANDLE& child_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd, wr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  parent_end = child_reads ? wr : rd;
  child_end = child_reads ? rd : wr;
  SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
}

ProgramResult RunCommandLine(const std::string& name, std::wstring cmdline,
                             const std::map<std::string, std::string>& env, const std::string& stdin_text);

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& stdin_text) {
  std::wstring cmdline;
  for (const auto& a : argv) {
    if (!cmdline.empty()) cmdline += L' ';
    cmdline += sys::win::QuoteArg(sys::win::Widen(a));
  }
  return RunCommandLine(argv[0], std::move(cmdline), env, stdin_text);
}

ProgramResult RunShellLine(const std::string& line, const std::map<std::string, std::string>& env,
                           const std::string& stdin_text) {
  // With /s, cmd strips just the first and last quote after /c and keeps the rest. For the line "a
  // b" c it receives ""a b" c" and runs "a b" c, so inner quotes survive. /d skips AutoRun
  // commands from the registry.
  return RunCommandLine("cmd.exe", L"cmd.exe /d /s /c \"" + sys::win::Widen(line) + L"\"", env, stdin_text);
}

namespace {

ProgramResult RunCommandLine(const std::string& name, std::wstring cmdline,
                             const std::map<std::string, std::string>& env, const std::string& stdin_text) {
  // A Unicode environment block: sorted "NAME=value" texts, each ended by a
  // NUL, the block by another. Windows needs SystemRoot to start programs.
  std::map<std::string, std::string> all = env;
  for (const char* keep : {"SystemRoot", "SYSTEMROOT", "WINDIR", "PATH", "TEMP", "TMP"}) {
    // A value given by the caller wins, even an empty one; the test process's own value only fills
    // a gap.
    if (all.count(keep) == 0) {
      wchar_t buf[32768];
      const DWORD n = GetEnvironmentVariableW(sys::win::Widen(keep).c_str(), buf, 32768);
      // Zero means unset or empty, and a result of 32768 or more is the size needed, with no
      // usable text in buf; both leave the name out.
      if (n > 0 && n < 32768) all[keep] = sys::win::Narrow(std::wstring_view(buf, n));
    }
  }
  std::wstring block;
  // For A=1 and B=2 the block is A=1, NUL, B=2, NUL, and the final NUL below.
  for (const auto& [k, v] : all) block += sys::win::Widen(k + "=" + v) + L'\0';
  block += L'\0';

  HANDLE in_w, in_r, out_r, out_w, err_r, err_w;
  MakePipe(in_w, in_r, true);
  MakePipe(out_r, out_w, false);
  MakePipe(err_r, err_w, false);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it needs the mutable buffer of this
  // by-value string. Handle inheritance must be TRUE for the three pipe ends to reach the child.
  const BOOL ok = CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &si, &pi);
  // The parent's copies of the child's ends must go, or the Drain threads would wait forever on
  // pipes this process still holds open for writing.
  CloseHandle(in_r);
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (!ok) {
    CloseHandle(in_w);
    CloseHandle(out_r);
    CloseHandle(err_r);
    throw std::runtime_error("spawn " + name + ": " + sys::win::Message(GetLastError()));
  }
  ProgramResult r;
  // Both readers start before any input is written: a child that fills an output pipe before
  // reading its input would otherwise block, and so would the write below.
  std::thread t_out(Drain, out_r, &r.out), t_err(Drain, err_r, &r.err);
  DWORD written = 0;
  if (!stdin_text.empty()) WriteFile(in_w, stdin_text.data(), static_cast<DWORD>(stdin_text.size()), &written, nullptr);
  // Closing the write end is what gives the child end of input, also when stdin_text is empty.
  CloseHandle(in_w);
  t_out.join();
  t_err.join();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  r.status = static_cast<int>(code);
  return r;
}

}  // namespace
}  // namespace gorvik::testsupport
