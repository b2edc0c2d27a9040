// Clock and environment seams.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace gorvik::sys {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class Env {
 public:
  virtual ~Env() = default;
  // The variable's value, empty when unset.
  virtual std::string Get(const std::string& name) const = 0;
};

std::unique_ptr<Clock> NewOSClock();
std::unique_ptr<Env> NewOSEnv();

// RFC 3339 in UTC with whole seconds, e.g. "2026-07-28T01:32:00Z".
std::string FormatRFC3339(TimePoint t);
// RFC 3339 in UTC with the fraction of a second when it is not zero, in as
// few digits as it needs: "2026-07-28T01:32:00Z", "2026-07-28T01:32:00.25Z".
std::string FormatRFC3339Nano(TimePoint t);
// The time in the host's time zone through a strftime format, such as
// "%Y-%m-%d %H:%M".
std::string FormatLocal(TimePoint t, const char* format);
// Parses RFC 3339 (with "Z" or a numeric offset, optional fraction).
bool ParseRFC3339(const std::string& s, TimePoint* out);

}  // namespace gorvik::sys
