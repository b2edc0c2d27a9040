/*
 * Leaves program names unchanged and accepts a non-directory with at least one execute bit,
 * whatever its contents.
 */
#include "client/internal/engines/engine.h"

namespace gorvik::engines {

std::string ExecutableName(std::string_view base) { return std::string(base); }

bool IsExecutable(sys::FS& fs, const std::string& path) {
  auto info = fs.Stat(path);
  return info.ok() && !info->is_dir && (info->mode & 0111) != 0;
}

}  // namespace gorvik::engines
