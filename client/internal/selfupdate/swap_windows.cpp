#include <windows.h>

#include <thread>

#include "client/internal/selfupdate/names.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"

namespace gorvik::selfupdate {
namespace {

// A virus scanner or indexer may hold the file for a moment: a rename that
// fails is tried again for about two seconds.
Error RenameRetrying(sys::FS& fs, const std::string& from, const std::string& to) {
  Error err;
  for (int i = 0; i < 20; ++i) {
    err = fs.Rename(from, to);
    if (err.ok()) return err;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return err;
}

}  // namespace

std::string PlatformKey() {
#if defined(__aarch64__)
  return "windows-arm64";
#else
  return "windows-amd64";
#endif
}

Result<std::string> ExecutablePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Errorf("update: locate self: %s", sys::win::Message(GetLastError()));
    if (n < buf.size()) {
      buf.resize(n);
      return sys::win::Narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

// A running executable cannot be replaced on Windows, only renamed: it is
// moved aside and the staged file takes its name. When that second rename
// fails the old file is moved back; when that fails too, the error names
// where the previous executable now lies.
Error SwapBinary(sys::FS& fs, const std::string& current, const std::string& staged, sys::Clock& clock) {
  const std::string aside = AsidePath(current, clock);
  if (Error err = RenameRetrying(fs, current, aside); !err.ok()) {
    return Errorf("selfupdate: rename current aside: %w", err);
  }
  if (Error err = RenameRetrying(fs, staged, current); !err.ok()) {
    if (Error back = RenameRetrying(fs, aside, current); !back.ok()) {
      return Errorf(
          "selfupdate: rename staged into place: %w; the previous executable could not be put back and is at %s", err,
          aside);
    }
    return Errorf("selfupdate: rename staged into place: %w", err);
  }
  return Error();
}

}  // namespace gorvik::selfupdate
