// Process start on Windows: CreateProcessW with a command line quoted so
// that the program's C runtime splits it back into exactly the argument
// vector given; no shell is involved.
#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

#include "client/internal/sys/exec.h"
#include "client/internal/sys/osexec.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"

namespace gorvik::sys {

std::wstring win::QuoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

namespace {

// Handles are made inheritable only while one child is being created, so
// that no other child started meanwhile inherits them.
std::mutex g_spawn_mu;

void Pump(HANDLE h, std::ostream* out) {
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr) || n == 0) break;
    if (out) {
      out->write(buf, n);
      out->flush();
    }
  }
  CloseHandle(h);
}

class OSProcess : public OSProcessBase {
 public:
  OSProcess(HANDLE proc, DWORD pid, Context ctx, std::vector<std::thread> pumps)
      : OSProcessBase(std::move(ctx), std::move(pumps), [proc] { TerminateProcess(proc, 1); }),
        proc_(proc),
        pid_(pid) {}
  ~OSProcess() override { WaitIfNeeded(); }
  int PID() const override { return static_cast<int>(pid_); }

 private:
  Error Reap() override {
    const DWORD r = WaitForSingleObject(proc_, INFINITE);
    StopWatching();
    JoinPumps();
    DWORD code = 0;
    const bool got = r == WAIT_OBJECT_0 && GetExitCodeProcess(proc_, &code);
    const DWORD e = GetLastError();
    CloseHandle(proc_);
    if (!got) return Errorf("wait: %s", win::Message(e));
    if (Killed()) return Error::New("exit status 1");
    return code == 0 ? Error() : Errorf("exit status %d", static_cast<long long>(code));
  }

  HANDLE proc_;
  DWORD pid_;
};

HANDLE Inheritable(HANDLE h) {
  HANDLE dup = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return dup;
}

HANDLE OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// For a program path too long for CreateProcessW (MAX_PATH): its short
// form, without the long-path prefix; empty when the path is short enough,
// names no file, or has no short form.
std::wstring ShortProgramPath(const std::string& path) {
  if (path.size() < MAX_PATH || path.find_first_of("\\/") == std::string::npos) return L"";
  const std::wstring full = win::WidePath(path);
  const DWORD n = GetShortPathNameW(full.c_str(), nullptr, 0);
  if (n == 0) return L"";
  std::wstring out(n, L'\0');
  const DWORD got = GetShortPathNameW(full.c_str(), out.data(), n);
  if (got == 0 || got >= n) return L"";
  out.resize(got);
  if (out.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + out.substr(8);
  if (out.rfind(L"\\\\?\\", 0) == 0) out.erase(0, 4);
  return out.size() < MAX_PATH ? out : L"";
}

class OSExec : public OSExecBase {
 private:
  Result<std::unique_ptr<Process>> Start(const Context& ctx, const std::vector<std::string>& argv,
                                         const ProcIO& io) override {
    if (Error e = ctx.Err(); !e.ok()) return e;
    // A program whose path is longer than CreateProcessW takes is started by
    // its short (8.3) name, which names the same file, or else named in the
    // long-path form.
    std::wstring program = ShortProgramPath(argv[0]);
    std::wstring first = program.empty() ? win::Widen(argv[0]) : program;
    if (program.empty() && argv[0].size() >= MAX_PATH && argv[0].find_first_of("\\/") != std::string::npos) {
      program = win::WidePath(argv[0]);
    }
    std::wstring cmdline = win::QuoteArg(first);
    for (std::size_t i = 1; i < argv.size(); ++i) {
      cmdline += L' ';
      cmdline += win::QuoteArg(win::Widen(argv[i]));
    }
    std::lock_guard<std::mutex> lock(g_spawn_mu);
    std::vector<HANDLE> child_ends;  // closed here once the child has them
    std::vector<std::pair<HANDLE, std::ostream*>> pipes;
    auto cleanup = [&] {
      for (HANDLE h : child_ends) CloseHandle(h);
    };
    auto wire = [&](DWORD std_id, std::ostream* w) -> HANDLE {
      if (w == &std::cout || w == &std::cerr) {
        w->flush();
        HANDLE h = Inheritable(GetStdHandle(std_id));
        if (h != nullptr) child_ends.push_back(h);
        return h;
      }
      if (w == nullptr) {
        HANDLE h = OpenNul(GENERIC_WRITE);
        child_ends.push_back(h);
        return h;
      }
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      HANDLE rd = nullptr, wr = nullptr;
      if (!CreatePipe(&rd, &wr, &sa, 0)) return nullptr;
      SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
      child_ends.push_back(wr);
      pipes.emplace_back(rd, w);
      return wr;
    };

    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!io.interactive) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = OpenNul(GENERIC_READ);
      child_ends.push_back(si.hStdInput);
      si.hStdOutput = wire(STD_OUTPUT_HANDLE, io.out);
      si.hStdError = wire(STD_ERROR_HANDLE, io.err);
    }
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessW(program.empty() ? nullptr : program.c_str(), cmdline.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi);
    const DWORD e = GetLastError();
    cleanup();
    if (!ok) {
      for (auto& [h, w] : pipes) CloseHandle(h);
      const bool bare = argv[0].find_first_of("\\/") == std::string::npos;
      if ((e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) && bare) return ExecutableNotFound(argv[0]);
      const StartFault fault =
          e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? StartFault::kMissing
          : e == ERROR_ACCESS_DENIED                             ? StartFault::kNotAllowed
          : e == ERROR_BAD_EXE_FORMAT || e == ERROR_EXE_MACHINE_TYPE_MISMATCH || e == ERROR_INVALID_EXE_SIGNATURE
              ? StartFault::kNotAProgram
          : e == ERROR_INVALID_NAME || e == ERROR_FILENAME_EXCED_RANGE || e == ERROR_DIRECTORY ? StartFault::kBadPath
                                                                                               : StartFault::kOther;
      // The system's text may hold an unfilled "%1" (inserts are not asked
      // for): it stands for the program.
      std::string text = win::Message(e);
      for (std::size_t at = 0; (at = text.find("%1", at)) != std::string::npos; at += argv[0].size()) {
        text.replace(at, 2, argv[0]);
      }
      return StartFailed(argv[0], fault, text);
    }
    CloseHandle(pi.hThread);
    std::vector<std::thread> pumps;
    for (auto& [h, w] : pipes) pumps.emplace_back(Pump, h, w);
    return std::unique_ptr<Process>(new OSProcess(pi.hProcess, pi.dwProcessId, ctx, std::move(pumps)));
  }
};

}  // namespace

const char* const kSearchPathName = "%PATH%";

std::unique_ptr<Exec> NewOSExec() { return std::make_unique<OSExec>(); }

}  // namespace gorvik::sys
