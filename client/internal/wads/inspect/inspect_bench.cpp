// Measures reading lump names: ReadLumpNames of a WAD with 100,000 lumps
// and Pk3LumpNames of a pk3 with 50,000 entries (goal: each under 20 ms),
// and a damaged WAD header claiming 2^31-1 lumps, which must fail without
// memory growing with the claim. Real files in a temporary directory.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client/internal/wadfile/wadfile.h"
#include "client/internal/wads/inspect/inspect.h"
#include "tests/support/archive_builder.h"

namespace {

using namespace gorvik;
using Clock = std::chrono::steady_clock;

// On Linux ru_maxrss is in KiB. It is a high-water mark that never falls, so only the difference
// between two calls says anything about the code in between.
long PeakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Returns -1 as soon as one run fails. Both callers pass an odd number of runs, so the result is a
// true middle value: of 21 sorted times, the one at index 10.
template <class Fn>
double MedianMs(Fn&& fn, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!fn()) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Opening the file and asking its size are part of the measured time. The count check keeps a
// quick but incomplete read from passing as a good result.
bool ReadNames(sys::FS& fs, const std::string& path, std::size_t want) {
  auto f = fs.Open(path);
  auto info = fs.Stat(path);
  if (!f.ok() || !info.ok()) return false;
  auto names = inspect::ReadLumpNames(**f, info->size);
  (*f)->Close().IgnoreError();
  if (!names.ok() || names->size() != want) {
    std::fprintf(stderr, "ReadLumpNames: %s\n", names.ok() ? "wrong count" : names.error().message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/gorvik-inspect-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  auto fs = sys::NewOSFS();
  int status = 0;

  std::vector<wadfile::Lump> lumps;
  // Names run from L0 to L99999, within the eight characters a WAD allows. The lumps are empty,
  // which leaves the directory, at 16 bytes an entry about 1.6 MB, as nearly the whole file.
  for (int i = 0; i < 100000; ++i) lumps.push_back({"L" + std::to_string(i % 10000000), ""});
  const std::string wad = root + "/big.wad";
  if (!fs->WriteFile(wad, *wadfile::Encode("PWAD", lumps), 0644).ok()) return 1;

  testsupport::ArchiveBuilder pk3(testsupport::ArchiveBuilder::Format::kZip);
  for (int i = 0; i < 50000; ++i) pk3.File("sprites/s" + std::to_string(i) + ".png", "x");
  const std::string pk3_path = root + "/big.pk3";
  pk3.WriteTo(pk3_path);

  const double wad_ms = MedianMs([&] { return ReadNames(*fs, wad, 100000); }, 21);
  std::printf("ReadLumpNames, 100,000 lumps: median %.2f ms (goal < 20 ms)\n", wad_ms);
  const double pk3_ms = MedianMs(
      [&] {
        auto names = inspect::Pk3LumpNames(*fs, pk3_path);
        return names.ok() && names->size() == 50000;
      },
      11);
  std::printf("pk3LumpNames, 50,000 entries: median %.2f ms (goal < 20 ms)\n", pk3_ms);
  // A failed measurement is -1 and would pass the upper limit alone, hence the separate tests for
  // negative values.
  if (wad_ms < 0 || wad_ms >= 20 || pk3_ms < 0 || pk3_ms >= 20) status = 1;

  // A header claiming 2^31-1 lumps over a 4 KiB file.
  std::string lie = "PWAD";
  for (unsigned v : {0x7FFFFFFFu, 12u}) {
    // Lowest byte first, as WAD headers store integers: 12 becomes 0C 00 00 00 and puts the
    // directory right behind the header.
    for (int i = 0; i < 4; ++i) lie += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  lie += std::string(4096, '\0');
  const std::string lie_path = root + "/lie.wad";
  if (!fs->WriteFile(lie_path, lie, 0644).ok()) return 1;
  // Taken after the timed runs, so their memory is already part of the baseline.
  const long before = PeakKiB();
  const auto start = Clock::now();
  auto f = fs->Open(lie_path);
  auto r = inspect::ReadLumpNames(**f, static_cast<std::int64_t>(lie.size()));
  (*f)->Close().IgnoreError();
  const double lie_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const long grown = PeakKiB() - before;
  std::printf("claimed 2147483647 lumps: %s in %.3f ms, peak memory grew %ld KiB (goal: error, < 1024 KiB)\n",
              r.ok() ? "read" : "error", lie_ms, grown);
  // Success would be as wrong as growth here: the claimed directory cannot fit in the file.
  if (r.ok() || grown >= 1024) status = 1;

  std::filesystem::remove_all(root);
  return status;
}
