/*
 * Maps user-given names to files in one directory and lists the names available there. Resolve
 * tries the exact spelling first and scans the directory only on a miss, comparing case-folded
 * stems. Both functions match the extension case-sensitively and skip directories when scanning.
 */
#include "client/internal/namedfile/namedfile.h"

#include <algorithm>

#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::namedfile {

Result<std::string> Resolve(sys::FS& fs, const std::string& dir, const std::string& name, const std::string& ext) {
  if (!sys::filepath::IsPlainName(name)) {
    // Never look outside dir: such a name names no file in it.
    return Errorf("namedfile.Resolve: %q is not a file name in %s: %w", name, dir, Error::Of(errs::kNotExist));
  }
  const std::string candidate = sys::filepath::Join(dir, name + ext);
  auto st = fs.Stat(candidate);
  if (st.ok()) return candidate;
  // Only a not-exist error leads on to the scan; another failure is reported instead of being
  // hidden behind a different spelling.
  if (!sys::IsNotExist(st.error())) return Errorf("namedfile.Resolve: %w", st.error());
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return Errorf("namedfile.Resolve: %w", entries.error());
  const std::string want = strs::Fold(name);
  std::vector<std::string> found;
  for (const auto& e : *entries) {
    if (e.is_dir || !strs::HasSuffix(e.name, ext)) continue;
    const std::string stem = e.name.substr(0, e.name.size() - ext.size());
    if (strs::Fold(stem) == want) found.push_back(sys::filepath::Join(dir, e.name));
  }
  // All paths share the same directory, so the smallest one has the byte-wise first name, whatever
  // order ReadDir gave: "DOOM2" comes before "doom2".
  if (!found.empty()) return *std::min_element(found.begin(), found.end());
  return Errorf("namedfile.Resolve: %s: %w", candidate, Error::Of(errs::kNotExist));
}

Result<std::vector<std::string>> List(sys::FS& fs, const std::string& dir, const std::string& ext) {
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) {
    // A directory that Stat can find but ReadDir cannot read still reports the read error.
    if (!fs.Stat(dir).ok()) return std::vector<std::string>{};
    return entries.error();
  }
  std::vector<std::string> names;
  for (const auto& e : *entries) {
    if (e.is_dir || !strs::HasSuffix(e.name, ext)) continue;
    names.push_back(e.name.substr(0, e.name.size() - ext.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace gorvik::namedfile
