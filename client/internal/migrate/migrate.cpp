#include "client/internal/migrate/migrate.h"

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::migrate {

Error FutureVersionError(long long got, long long current) {
  return Errorf("%w: got %d, supported up to %d", Error::Of(kErrFutureVersion), got, current);
}

Error NoStepError(long long from) { return Errorf("migrate: no step from version %d", from); }

Error StepFailedError(long long from, const Error& cause) {
  return Errorf("migrate %d->%d: %w", from, from + 1, cause);
}

Error NotAdvancedError(long long from) { return Errorf("migrate: step from %d did not advance version", from); }

Result<Backup> WriteBackup(sys::FS& fs, const std::string& path, std::string_view data, long long old_version) {
  Backup b{path + ".bak." + std::to_string(old_version), false};
  // Lstat: a link standing at the backup name counts as an existing backup
  // and is never written through.
  auto st = fs.Lstat(b.path);
  if (st.ok()) return b;
  if (!sys::IsNotExist(st.error())) return Errorf("migrate.WriteBackup: stat %s: %w", b.path, st.error());
  const std::string dir = sys::filepath::Dir(b.path);
  if (Error e = fs.MkdirAll(dir, 0755); !e.ok()) return Errorf("migrate.WriteBackup: mkdir %s: %w", dir, e);
  // Written atomically: a torn backup would block every later backup of this
  // version while the original is rewritten.
  if (Error e = fsutil::WriteFileAtomic(fs, b.path, data, 0644); !e.ok()) {
    return Errorf("migrate.WriteBackup: write %s: %w", b.path, e);
  }
  b.written = true;
  return b;
}

}  // namespace gorvik::migrate
