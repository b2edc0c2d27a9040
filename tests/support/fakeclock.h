// FakeClock: the clock seam for tests, set and advanced by hand.
#pragma once

#include <chrono>

#include "client/internal/sys/clock.h"

namespace gorvik::sys {

class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint t) : now_(t) {}
  TimePoint Now() const override { return now_; }
  void Set(TimePoint t) { now_ = t; }
  void Advance(std::chrono::system_clock::duration d) { now_ += d; }

 private:
  TimePoint now_;
};

}  // namespace gorvik::sys
