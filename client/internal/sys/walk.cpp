#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"

namespace gorvik::sys {
namespace {
Error WalkDir(FS& fs, const std::string& dir, const std::function<Error(const std::string&, bool)>& fn) {
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return entries.error();
  for (const auto& e : *entries) {
    const std::string p = filepath::Join(dir, e.name);
    Error err = fn(p, e.is_dir);
    if (!err.ok()) {
      if (e.is_dir && err.Is(kSkipDir)) continue;
      return err;
    }
    if (e.is_dir) {
      if (Error werr = WalkDir(fs, p, fn); !werr.ok()) return werr;
    }
  }
  return Error();
}
}  // namespace

Error Walk(FS& fs, const std::string& root, const std::function<Error(const std::string& path, bool is_dir)>& fn) {
  auto info = fs.Stat(root);
  if (!info.ok()) return info.error();
  Error err = fn(root, info->is_dir);
  if (!err.ok()) return err.Is(kSkipDir) ? Error() : err;
  if (!info->is_dir) return Error();
  return WalkDir(fs, root, fn);
}

}  // namespace gorvik::sys
