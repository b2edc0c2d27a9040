/*
 * Enforces the size limits of one extraction. The constructor fixes the limits and notes what dest
 * already holds, Declared tests a total up front, Add tests the running total chunk by chunk, and
 * Undo cleans up after a size error. Those errors wrap kErrTooLarge, which is how Undo tells them
 * from others.
 */
#include "client/internal/archive/extract.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/ospath.h"
#include "shared/base/format.h"

namespace gorvik::archive {
namespace {

// "512 B", "3.0 MiB", "2.0 GiB".
std::string BytesText(std::int64_t n) {
  // 1536 gives "1.5 KiB"; past the last unit the number just grows, as in "2048.0 TiB".
  if (n < 1024) return Sprintf("%d B", static_cast<long long>(n));
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n) / 1024;
  std::size_t u = 0;
  while (v >= 1024 && u + 1 < std::size(kUnits)) {
    v /= 1024;
    ++u;
  }
  return Sprintf("%.1f %s", v, kUnits[u]);
}

}  // namespace

Result<std::int64_t> OSFreeSpace(const std::string& path) { return sys::FreeSpace(path); }

namespace detail {

Budget::Budget(sys::FS& fs, std::string prefix, const Limits& limits, const std::string& dest)
    : fs_(fs), prefix_(std::move(prefix)), dest_(dest), max_(limits.max_bytes), start_flush_(limits.start_flush) {
  auto free = limits.free_space ? limits.free_space(dest) : OSFreeSpace(dest);
  // A margin larger than the free space gives 0, not a negative number that would read as unknown.
  // If the query fails, room_ stays -1 and the free space checks are skipped.
  if (free.ok()) room_ = std::max<std::int64_t>(0, *free - limits.free_margin);
  if (auto entries = fs_.ReadDir(dest); entries.ok()) {
    for (const auto& e : *entries) before_.push_back(e.name);
  }
}

Error Budget::Declared(std::int64_t total) const {
  if (max_ > 0 && total > max_) {
    return Errorf("%s: %w: its files hold %s, more than the %s allowed", prefix_, Error::Of(kErrTooLarge),
                  BytesText(total), BytesText(max_));
  }
  if (room_ >= 0 && total > room_) {
    return Errorf("%s: %w: its files hold %s but %s has only %s free to spare", prefix_, Error::Of(kErrTooLarge),
                  BytesText(total), dest_, BytesText(room_));
  }
  return Error();
}

void Budget::Wrote(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  written_.push_back(path);
}

Error Budget::Add(std::int64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  // A refused chunk stays counted, so other threads' later calls fail as well.
  used_ += n;
  if (max_ > 0 && used_ > max_) {
    return Errorf("%s: %w: it unpacks to more than the %s allowed", prefix_, Error::Of(kErrTooLarge), BytesText(max_));
  }
  if (room_ >= 0 && used_ > room_) {
    return Errorf("%s: %w: unpacking it would fill %s (only %s free to spare)", prefix_, Error::Of(kErrTooLarge), dest_,
                  BytesText(room_));
  }
  return Error();
}

// Takes no lock, so threads that write must be done by now. If dest held "a" and the archive wrote
// "a/x" and "b/y", both files go, then "b" as a whole, while "a" stays. A replaced file is
// removed, not restored.
Error Budget::Undo(Error err) {
  if (!err.Is(kErrTooLarge)) return err;
  for (const auto& path : written_) fs_.Remove(path).IgnoreError();
  if (auto entries = fs_.ReadDir(dest_); entries.ok()) {
    for (const auto& e : *entries) {
      if (std::find(before_.begin(), before_.end(), e.name) == before_.end()) {
        fs_.RemoveAll(sys::filepath::Join(dest_, e.name)).IgnoreError();
      }
    }
  }
  return err;
}

}  // namespace detail
}  // namespace gorvik::archive
