// Windows: LockFileEx on a handle of the lock file.
#include <windows.h>

#include <string>

#include "client/internal/sys/fs.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"

namespace gorvik::sys {
namespace {

// Owns the handle, so the lock lasts exactly as long as this object.
class HandleLock : public Lock {
 public:
  explicit HandleLock(HANDLE h) : h_(h) {}
  ~HandleLock() override { ::CloseHandle(h_); }  // releases the lock

 private:
  HANDLE h_;
};

Error LockErr(const std::string& path, DWORD code) {
  std::string msg = Sprintf("lock %s: Windows error %d", path, static_cast<long long>(code));
  // Opening creates a missing lock file, so these codes point to a missing directory on its path.
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Error::Tagged(std::move(msg), errs::kNotExist)
                                                                      : Error::New(std::move(msg));
}

}  // namespace

Result<std::unique_ptr<Lock>> LockFileOS(const std::string& path) {
  // Sharing lets others open the file too and wait in LockFileEx, instead of failing here with a
  // sharing violation.
  HANDLE h = ::CreateFileW(win::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LockErr(path, ::GetLastError());
  // Zeroed, so the locked range starts at offset 0; the two MAXDWORD halves of its length reach
  // past the end of even an empty file.
  OVERLAPPED ov{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits until the lock is free.
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &ov)) {
    // Read before CloseHandle, which may change the last error.
    const DWORD e = ::GetLastError();
    ::CloseHandle(h);
    return LockErr(path, e);
  }
  return std::unique_ptr<Lock>(new HandleLock(h));
}

}  // namespace gorvik::sys
