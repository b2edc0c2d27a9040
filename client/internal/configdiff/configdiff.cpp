#include "client/internal/configdiff/configdiff.h"

#include <algorithm>
#include <ostream>

#include "shared/base/format.h"

namespace gorvik::configdiff {

std::string_view String(Kind k) {
  switch (k) {
    case Kind::kChanged:
      return "changed";
    case Kind::kAdded:
      return "added";
    case Kind::kRemoved:
      return "removed";
  }
  return "?";
}

std::vector<Entry> Diff(const Settings& before, const Settings& after) {
  // Both maps are ordered by key, so one merge walk yields the entries
  // already sorted by key.
  std::vector<Entry> out;
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      out.push_back({b->first, b->second, "", Kind::kRemoved});
      ++b;
    } else if (b == before.end() || a->first < b->first) {
      out.push_back({a->first, "", a->second, Kind::kAdded});
      ++a;
    } else {
      if (b->second != a->second) out.push_back({b->first, b->second, a->second, Kind::kChanged});
      ++b;
      ++a;
    }
  }
  return out;
}

Error Format(const Sink& write, const std::vector<Entry>& entries) {
  // The column width is measured in bytes while %-*s pads by characters, so
  // keys made only of ASCII line up exactly.
  std::size_t width = 0;
  for (const Entry& e : entries) width = std::max(width, e.Key.size());
  const long long w = static_cast<long long>(width);
  for (const Entry& e : entries) {
    std::string line;
    switch (e.Kind) {
      case Kind::kChanged:
        line = Sprintf("  %-*s  %s \u2192 %s\n", w, e.Key, e.Before, e.After);
        break;
      case Kind::kAdded:
        line = Sprintf("  + %-*s  %s\n", w, e.Key, e.After);
        break;
      case Kind::kRemoved:
        line = Sprintf("  - %-*s  %s\n", w, e.Key, e.Before);
        break;
      default:
        continue;
    }
    if (Error err = write(line)) return err;
  }
  return {};
}

Error Format(std::ostream& out, const std::vector<Entry>& entries) {
  return Format(
      [&out](std::string_view s) -> Error {
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
        if (!out) return Error::New("configdiff: write to output failed");
        return {};
      },
      entries);
}

}  // namespace gorvik::configdiff
