// The fixed tables of tracked temporary paths behind TrackTemp and
// TrackTempDir (process.h), shared by the POSIX and Windows files, which
// differ only in the path's character type and its encoding.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string>

namespace gorvik::sys {

// A fixed table rather than a container: an interrupt handler may only read
// memory that is never reallocated. Each slot is 0 free, 1 being filled,
// 2 in use; ForEachInUse reads only slots in use and takes no lock.
// Encode(path, out, cap) writes path, NUL-terminated, into out and says
// whether it fitted.
template <typename Char, std::size_t kMaxPath, std::size_t kCount>
class TempSlots {
 public:
  template <typename Encode>
  void Track(const std::string& path, Encode encode) {
    for (auto& s : slots_) {
      int expected = 0;
      if (!s.state.compare_exchange_strong(expected, 1)) continue;
      s.state.store(encode(path, s.path, kMaxPath) ? 2 : 0);
      return;
    }
  }

  template <typename Encode>
  void Untrack(const std::string& path, Encode encode) {
    static thread_local std::array<Char, kMaxPath> encoded;
    if (!encode(path, encoded.data(), encoded.size())) return;
    for (auto& s : slots_) {
      if (s.state.load() == 2 && Same(encoded.data(), s.path)) {
        s.state.store(0);
        return;
      }
    }
  }

  template <typename Fn>
  void ForEachInUse(Fn fn) {
    for (auto& s : slots_) {
      if (s.state.load() == 2) fn(static_cast<const Char*>(s.path));
    }
  }

 private:
  struct Slot {
    std::atomic<int> state{0};
    Char path[kMaxPath];
  };

  static bool Same(const Char* a, const Char* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
  }

  std::array<Slot, kCount> slots_;
};

}  // namespace gorvik::sys
