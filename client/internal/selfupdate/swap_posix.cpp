#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return Errorf("update: locate self: %s", std::strerror(errno));
  if (static_cast<std::size_t>(n) == buf.size()) return Errorf("update: locate self: path too long");
  buf.resize(static_cast<std::size_t>(n));
  return buf;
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
    fs.Remove(aside).IgnoreError();
    return Errorf("selfupdate: rename staged into place: %w", err);
  }
  return Error();
}

}  // namespace gorvik::selfupdate
