// Schema migration for stored records: a chain of steps, each turning a
// record of one schema version into a newer one, and the one-time backup of
// a file before a migrated record replaces it.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::migrate {

// The file was written by a newer build than this one.
inline constexpr Sentinel kErrFutureVersion{"file schema version is newer than this Gorvik build"};

// A record that reports its own schema version.
template <class T>
concept Versioned = requires(const T& r) {
  { r.SchemaVersion() } -> std::convertible_to<long long>;
};
template <class T>
concept HasSchema = requires(const T& r) {
  { r.schema } -> std::convertible_to<long long>;
};
template <class T>
concept HasSchemaVersion = requires(const T& r) {
  { r.schema_version } -> std::convertible_to<long long>;
};

// The schema version of a record: its SchemaVersion() when it has one, else
// its `schema` member, else its `schema_version` member, else 0.
template <class T>
long long SchemaOf(const T& record) {
  if constexpr (Versioned<T>) {
    return static_cast<long long>(record.SchemaVersion());
  } else if constexpr (HasSchema<T>) {
    return static_cast<long long>(record.schema);
  } else if constexpr (HasSchemaVersion<T>) {
    return static_cast<long long>(record.schema_version);
  } else {
    return 0;
  }
}

// The outcome of Chain::Apply.
template <class T>
struct Migrated {
  T record;
  bool changed = false;
};

// Error texts of Apply (shared by every instantiation).
Error FutureVersionError(long long got, long long current);
Error NoStepError(long long from);
Error StepFailedError(long long from, const Error& cause);
Error NotAdvancedError(long long from);

// Chain migrates records of type T up to the current schema version. A step
// registered for version N changes a version-N record in place and must
// leave it at a higher version.
template <class T>
class Chain {
 public:
  using Step = std::function<Error(T&)>;

  explicit Chain(long long current) : current_(current) {}

  void Add(long long from, Step step) { steps_[from] = std::move(step); }
  long long Current() const { return current_; }

  // Runs the steps from the record's version up to Current(). A record at
  // Current() comes back unchanged (changed = false); one from a newer
  // version fails with kErrFutureVersion.
  Result<Migrated<T>> Apply(T record) const {
    long long v = SchemaOf(record);
    if (v > current_) return FutureVersionError(v, current_);
    if (v == current_) return Migrated<T>{std::move(record), false};
    while (v < current_) {
      auto it = steps_.find(v);
      if (it == steps_.end()) return NoStepError(v);
      if (Error e = it->second(record); !e.ok()) return StepFailedError(v, e);
      const long long next = SchemaOf(record);
      if (next <= v) return NotAdvancedError(v);
      v = next;
    }
    return Migrated<T>{std::move(record), true};
  }

 private:
  long long current_;
  std::map<long long, Step> steps_;
};

struct Backup {
  std::string path;
  bool written = false;
};

// Keeps the bytes of a file about to be rewritten by a migration as
// "<path>.bak.<old_version>". An existing backup is never overwritten
// (written = false). The backup appears whole or not at all.
Result<Backup> WriteBackup(sys::FS& fs, const std::string& path, std::string_view data, long long old_version);

}  // namespace gorvik::migrate
