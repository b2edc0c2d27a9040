/*
 * Reads the system clock and turns time points into text and back: RFC 3339 in UTC, or a strftime
 * format in the host's zone. FormatRFC3339Nano takes its whole seconds from FormatRFC3339 and puts
 * the fraction in before the "Z". ParseRFC3339 does its own calendar arithmetic through
 * DaysFromCivil, so the host's time zone plays no part in it.
 */
#include "client/internal/sys/clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace gorvik::sys {
namespace {
class OSClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its very end.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 -
  // 719468 gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}
}  // namespace

std::unique_ptr<Clock> NewOSClock() { return std::make_unique<OSClock>(); }

std::string FormatRFC3339(TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string FormatLocal(TimePoint t, const char* format) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[128];
  // strftime returns 0 when the text does not fit in buf, so an overlong result comes back as an
  // empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::string FormatRFC3339Nano(TimePoint t) {
  // Rounding down keeps the fraction from going negative before 1970: half a second before the
  // epoch is second -1 plus .5.
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  const long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::string s = FormatRFC3339(secs);
  if (nanos == 0) return s;
  char frac[16];
  // 250000000 gives ".250000000", cut to ".25" below. Zero has already returned, so some other
  // digit stops the cutting.
  std::snprintf(frac, sizeof frac, ".%09lld", nanos);
  std::string f = frac;
  while (f.back() == '0') f.pop_back();
  return s.insert(s.size() - 1, f);
}

bool ParseRFC3339(const std::string& s, TimePoint* out) {
  int y, mo, d, h, mi, sec;
  int consumed = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &consumed) != 6) return false;
  // The widths in the format are upper limits, so "2026-7-28T01:32:00" also yields six numbers but
  // uses 18 characters, not 19. Second 60, a leap second, is let through and counts as the start
  // of the next minute.
  if (consumed != 19 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
  std::size_t i = 19;
  long long nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    long long scale = 100000000;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // ".25" adds 200000000 and then 50000000. From the tenth digit on scale is 0, so further
      // digits are accepted but add nothing.
      nanos += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return false;
  }
  long long offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    const int oh = std::atoi(s.substr(i + 1, 2).c_str());
    const int om = std::atoi(s.substr(i + 4, 2).c_str());
    // Counts how far local time is ahead of UTC, hence the subtraction below: 01:32 at +02:00 is
    // 23:32 UTC the day before.
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return false;
  }
  if (i != s.size()) return false;
  const long long days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  const long long total = days * 86400 + h * 3600 + mi * 60 + sec - offset;
  *out = TimePoint(std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(total) +
                                                                                   std::chrono::nanoseconds(nanos)));
  return true;
}

}  // namespace gorvik::sys
