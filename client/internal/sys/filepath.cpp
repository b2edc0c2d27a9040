// The path text rules that read the same on every host, written in terms of
// the host's separator; filepath_posix.cpp and filepath_windows.cpp supply
// what differs (volume names, the separator itself).
#include <vector>

#include "client/internal/sys/filepath.h"

namespace gorvik::sys::filepath {

namespace internal {

std::string CleanElements(std::string_view p, bool rooted) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && IsSeparator(p[i])) ++i;
    const std::size_t start = i;
    while (i < p.size() && !IsSeparator(p[i])) ++i;
    std::string_view part = p.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += Separator();
    out += parts[k];
  }
  return out;
}

}  // namespace internal

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  std::string s(a);
  s += Separator();
  s += b;
  return Clean(s);
}

std::string Ext(std::string_view p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    if (IsSeparator(p[i - 1])) break;
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

}  // namespace gorvik::sys::filepath
