// Extracts a zip file with UnzipFile and reports the time taken and the peak
// resident memory: `unzip_bench <archive.zip> <dest>`. Used by
// bench/run-net-benchmarks.sh to compare with `unzip -q`.
#include <chrono>
#include <cstdio>

#include "bench/report.h"
#include "client/internal/archive/archive.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: unzip_bench <archive.zip> <dest>\n");
    return 2;
  }
  auto fs = gorvik::sys::NewOSFS();
  const auto start = std::chrono::steady_clock::now();
  if (gorvik::Error err = fs->MkdirAll(argv[2], 0755); !err.ok()) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 1;
  }
  if (gorvik::Error err = gorvik::archive::UnzipFile(*fs, argv[1], argv[2], false); !err.ok()) {
    std::fprintf(stderr, "unzip_bench: %s\n", err.message().c_str());
    return 1;
  }
  gorvik::bench::PrintTimeAndPeakMemory(start);
  return 0;
}
