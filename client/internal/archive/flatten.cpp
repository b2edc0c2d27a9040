#include "client/internal/archive/archive.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"

namespace gorvik::archive {

Error FlattenSingleSubdir(sys::FS& fs, const std::string& dir) {
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return entries.error();
  if (entries->size() != 1 || !(*entries)[0].is_dir) return Error();
  std::string sub = sys::filepath::Join(dir, (*entries)[0].name);
  auto children = fs.ReadDir(sub);
  if (!children.ok()) return children.error();

  // A child named like the folder itself ("pkg/pkg") would have to replace
  // its own parent: move the folder aside under a free name first.
  bool clash = false;
  for (const auto& c : *children) clash = clash || strs::EqualFold(c.name, (*entries)[0].name);
  if (clash) {
    std::string aside;
    for (int i = 0; aside.empty() || fs.Lstat(aside).ok(); ++i)
      aside = sys::filepath::Join(dir, ".flatten-" + std::to_string(i));
    if (Error err = fs.Rename(sub, aside); !err.ok()) return err;
    sub = aside;
  }
  for (const auto& c : *children) {
    if (Error err = fs.Rename(sys::filepath::Join(sub, c.name), sys::filepath::Join(dir, c.name)); !err.ok())
      return err;
  }
  return fs.Remove(sub);
}

}  // namespace gorvik::archive
