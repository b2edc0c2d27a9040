/*
 * Whole files are read and written through the File that the platform's Open or Create returns,
 * and temporary names get their random part from a generator kept per thread.
 */
#include "client/internal/sys/osfs.h"

#include <random>

#include "client/internal/sys/filepath.h"

namespace gorvik::sys {
namespace {

std::string RandomSuffix() {
  // Seeded once per thread, so no lock is needed.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return std::to_string(rng() % 10000000000ULL);
}

}  // namespace

std::string TempPath(const std::string& dir, const std::string& pattern) {
  const auto star = pattern.rfind('*');
  // "a*b*.tmp" keeps its first star: "a*b", the number, ".tmp". Whether the name is free is left
  // to the caller.
  std::string name = star == std::string::npos ? pattern + RandomSuffix()
                                               : pattern.substr(0, star) + RandomSuffix() + pattern.substr(star + 1);
  return filepath::Join(dir.empty() ? "." : dir, name);
}

Result<std::string> OSFSBase::ReadFile(const std::string& path) {
  auto f = Open(path);
  if (!f.ok()) return f.error();
  std::string data;
  // The size is just a hint to save reallocations; the loop reads until a read returns 0.
  if (auto st = Stat(path); st.ok() && st->size > 0) data.reserve(static_cast<std::size_t>(st->size));
  char buf[65536];
  for (;;) {
    auto n = (*f)->Read(buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    data.append(buf, *n);
  }
  return data;
}

Error OSFSBase::WriteFile(const std::string& path, std::string_view data, std::uint32_t perm) {
  auto f = Create(path, perm);
  if (!f.ok()) return f.error();
  Error werr = (*f)->Write(data);
  // Closed even after a failed write, whose error then takes precedence.
  Error cerr = (*f)->Close();
  return !werr.ok() ? werr : cerr;
}

}  // namespace gorvik::sys
