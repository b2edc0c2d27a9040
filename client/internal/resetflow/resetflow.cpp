/*
 * Lists what a reset removes, measures it and removes it. Plan builds the targets and sizes each
 * with PathSize; Run calls Plan again with the same flags, so the removal follows the same list as
 * the one shown. Targets are deleted whole except the state index, which ResetState filters so
 * that the records of kept engines and IWADs survive.
 */
#include "client/internal/resetflow/resetflow.h"

#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::resetflow {

std::vector<Target> Plan(sys::FS& fs, const platform::Paths& paths, bool engines, bool iwads) {
  using sys::filepath::Join;
  // Config and data may be one directory. Both wads entries then name the same path: each is
  // measured in full, and the second removal finds nothing left.
  std::vector<Target> t = {
      {Join(paths.config, "config.toml"), "config.toml", 0}, {Join(paths.data, "state.json"), "state.json", 0},
      {Join(paths.config, "profiles"), "profiles/", 0},      {Join(paths.config, "wads"), "wads/ (metadata)", 0},
      {Join(paths.data, "wads"), "wads/ (payloads)", 0},     {Join(paths.cache, "downloads"), "downloads/", 0},
      {Join(paths.cache, "derived"), "derived/", 0},
  };
  if (engines) t.push_back({Join(paths.data, "engines"), "engines/", 0});
  if (iwads) t.push_back({Join(paths.data, "iwads"), "iwads/", 0});
  for (auto& target : t) target.bytes = PathSize(fs, target.path);
  return t;
}

namespace {

// Rewrites the state index with only the records of what the reset keeps
// (engines, IWADs); a damaged index, or one with nothing left to keep, is
// removed.
Error ResetState(sys::FS& fs, const std::string& path, bool engines, bool iwads) {
  if (engines && iwads) return fs.RemoveAll(path);
  if (!fs.Stat(path).ok()) return fs.RemoveAll(path);
  Error err = state::Update(fs, path, [&](state::State& s) -> Error {
    // The flags say what is removed, so a set flag clears its records. Fields not touched here,
    // such as newest_release_seen, survive the rewrite.
    if (engines) s.engines.clear();
    if (iwads) s.iwads.reset();
    s.wads.clear();
    s.last_update_check.clear();
    return Error();
  });
  if (!err.ok()) return fs.RemoveAll(path);
  return Error();
}

}  // namespace

Error Run(sys::FS& fs, const platform::Paths& paths, bool engines, bool iwads) {
  Error first;
  const std::string state_file = paths.StateFile();
  for (const auto& t : Plan(fs, paths, engines, iwads)) {
    // The index is recognised by its path, so StateFile() must give the same string as Plan's
    // state.json entry; otherwise the index would be deleted whole.
    Error e = t.path == state_file ? ResetState(fs, t.path, engines, iwads) : fs.RemoveAll(t.path);
    if (!e.ok() && first.ok()) first = Errorf("resetflow: remove %s: %w", t.path, e);
  }
  return first;
}

std::string HumanBytes(std::int64_t n) {
  constexpr double kKiB = 1024.0, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  // The unit is picked before rounding, so 1048575 is still in KB and prints as "1024.0 KB".
  if (n >= 1073741824) return Sprintf("%.1f GB", static_cast<double>(n) / kGiB);
  if (n >= 1048576) return Sprintf("%.1f MB", static_cast<double>(n) / kMiB);
  if (n < 1024) return Sprintf("%d B", static_cast<long long>(n));
  return Sprintf("%.1f KB", static_cast<double>(n) / kKiB);
}

std::int64_t PathSize(sys::FS& fs, const std::string& path) {
  std::int64_t total = 0;
  sys::Walk(fs, path, [&](const std::string& p, bool is_dir) {
    if (!is_dir) {
      // Lstat sizes a symbolic link itself, not the file it points to. A failed Lstat adds nothing
      // and does not stop the walk.
      if (auto info = fs.Lstat(p); info.ok()) total += info->size;
    }
    return Error();
  }).IgnoreError();
  return total;
}

}  // namespace gorvik::resetflow
