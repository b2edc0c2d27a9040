/*
 * Adds ".exe" to program names and accepts a non-directory with that extension, in any case, and a
 * PE header. The name is tested first, so other files are never opened.
 */
#include "client/internal/engines/engine.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"

namespace gorvik::engines {

std::string ExecutableName(std::string_view base) { return std::string(base) + ".exe"; }

bool IsExecutable(sys::FS& fs, const std::string& path) {
  if (!strs::EqualFoldASCII(sys::filepath::Ext(path), ".exe")) return false;
  auto info = fs.Stat(path);
  return info.ok() && !info->is_dir && HasPEHeader(fs, path);
}

}  // namespace gorvik::engines
