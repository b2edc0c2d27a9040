// The archive's index of files.
#include <algorithm>

#include "shared/base/strings.h"
#include "shared/idgames/idgames.h"

namespace gorvik::idgames {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY/MM/DD" as "YYYY-MM-DD"; nullopt for anything else.
std::optional<std::string> IndexDate(std::string_view d) {
  if (d.size() != 10 || d[4] != '/' || d[7] != '/') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(d[i])) return std::nullopt;
  }
  std::string out(d);
  out[4] = out[7] = '-';
  return out;
}

}  // namespace

bool IsArchivePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLen) return false;
  const bool chars = std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '/' || c == '.' || c == '-' ||
           c == '_' || c == '+';
  });
  if (!chars) return false;
  // Parts are judged whole, so "levels/a..b.zip" passes while "levels/../b.zip" does not.
  for (const std::string& part : strs::Split(path, "/")) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

std::optional<IndexLine> ParseIndexLine(std::string_view line) {
  // Bounds the work before the line is split; the 64 spare bytes leave room for the date, the size
  // and the white space between fields.
  if (line.size() > kMaxPathLen + 64) return std::nullopt;
  const std::vector<std::string> f = strs::Fields(line);
  if (f.size() != 3) return std::nullopt;
  auto date = IndexDate(f[0]);
  long long size = 0;
  // all_of is true for an empty range, hence the empty() test. Digits alone rule out a sign, so a
  // size that gets through is not negative.
  if (!date || f[1].empty() || !std::all_of(f[1].begin(), f[1].end(), IsDigit) || !strs::ParseInt(f[1], &size)) {
    return std::nullopt;
  }
  // Only a lower-cased copy is compared, so "X.ZIP" passes and the stored path keeps its own case.
  if (!strs::HasSuffix(strs::ToLower(f[2]), ".zip") || !IsArchivePath(f[2])) return std::nullopt;
  return IndexLine{.path = f[2], .size = size, .date = std::move(*date)};
}

}  // namespace gorvik::idgames
