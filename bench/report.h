// The one result line the benchmark programs print for the runner scripts.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace gorvik::bench {

// Prints "seconds=<wall time since start> maxrss_kib=<peak resident memory>".
inline void PrintTimeAndPeakMemory(std::chrono::steady_clock::time_point start) {
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("seconds=%.3f maxrss_kib=%ld\n", secs, ru.ru_maxrss);
}

}  // namespace gorvik::bench
