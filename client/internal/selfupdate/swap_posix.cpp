#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "client/internal/selfupdate/names.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "shared/base/format.h"

namespace gorvik::selfupdate {

std::string PlatformKey() {
#if defined(__aarch64__)
  return "linux-arm64";
#else
  return "linux-amd64";
#endif
}

Result<std::string> ExecutablePath() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Errorf("update: locate self: %s", ec.message());
  return p.string();
}

// The old file is kept by a second name (a hard link), then one atomic
// rename puts the staged file over the executable: at every moment the
// executable's path names a complete program.
Error SwapBinary(sys::FS& fs, const std::string& current, const std::string& staged, sys::Clock& clock) {
  const std::string aside = AsidePath(current, clock);
  if (::link(current.c_str(), aside.c_str()) != 0) {
    return Errorf("selfupdate: keep the previous executable as %s: %s", aside, std::strerror(errno));
  }
  if (Error err = fs.Rename(staged, current); !err.ok()) {
    (void)fs.Remove(aside);
    return Errorf("selfupdate: rename staged into place: %w", err);
  }
  return Error();
}

}  // namespace gorvik::selfupdate
