/*
 * Widens each path to UTF-16 for the Win32 call and narrows returned paths to UTF-8 before
 * filepath cleans them. AbsPath retries with a larger buffer and FreeSpace with a shorter path.
 */
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/ospath.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"

namespace gorvik::sys {

Result<std::string> AbsPath(std::string_view path) {
  if (path.empty()) path = ".";
  const std::wstring wide = win::Widen(path);
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(out.size()), out.data(), nullptr);
    if (n == 0) return Errorf("absolute path of %s: %s", path, win::Message(GetLastError()));
    // On success n leaves out the terminating null and is below the size. Otherwise it is the size
    // needed with the null: a 300-character result gives n = 301, and the next call fits.
    if (n < out.size()) return filepath::Clean(win::Narrow(std::wstring_view(out.data(), n)));
    out.resize(n);
  }
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  // A larger n would be a size needed, with no path in buf.
  if (n == 0 || n > MAX_PATH + 1) return ".";
  return filepath::Clean(win::Narrow(std::wstring_view(buf, n)));
}

Result<std::int64_t> FreeSpace(const std::string& path) {
  std::string p = path.empty() ? std::string(".") : path;
  ULARGE_INTEGER avail{};
  while (!GetDiskFreeSpaceExW(win::WidePath(p).c_str(), &avail, nullptr, nullptr)) {
    // Saved before Dir runs, as later calls may overwrite the thread's last error.
    const DWORD e = GetLastError();
    const std::string parent = filepath::Dir(p);
    if ((e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) || parent == p) {
      return Errorf("free space of %s: %s", path, win::Message(e));
    }
    p = parent;
  }
  return static_cast<std::int64_t>(avail.QuadPart);
}

}  // namespace gorvik::sys
