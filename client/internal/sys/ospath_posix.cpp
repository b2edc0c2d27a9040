/*
 * Asks the system for the working directory, the temporary directory and free blocks, and leaves
 * joining and cleaning to filepath. AbsPath retries with a larger buffer and FreeSpace with a
 * shorter path.
 */
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/ospath.h"
#include "shared/base/format.h"

namespace gorvik::sys {

Result<std::string> AbsPath(std::string_view path) {
  if (filepath::IsAbs(path)) return filepath::Clean(path);
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE means the buffer was too small (4096 grows to 8192, and so on); on any other
    // errno the loop would never end.
    if (errno != ERANGE) return Errorf("absolute path of %s: %s", path, std::strerror(errno));
    buf.resize(buf.size() * 2);
  }
  return filepath::Join(buf.data(), path);
}

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over, since its meaning would shift with the working directory.
  return dir != nullptr && filepath::IsAbs(dir) ? filepath::Clean(dir) : std::string("/tmp");
}

Result<std::int64_t> FreeSpace(const std::string& path) {
  std::string p = path.empty() ? std::string(".") : path;
  struct statvfs st {};
  while (statvfs(p.c_str(), &st) != 0) {
    const std::string parent = filepath::Dir(p);
    if (errno != ENOENT || parent == p) return Errorf("free space of %s: %s", path, std::strerror(errno));
    p = parent;
  }
  // f_bavail counts blocks in units of f_frsize, not f_bsize.
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

}  // namespace gorvik::sys
