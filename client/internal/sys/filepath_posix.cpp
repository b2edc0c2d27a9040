#include <vector>

#include "client/internal/sys/filepath.h"

namespace gorvik::sys::filepath {

char Separator() { return '/'; }
char ListSeparator() { return ':'; }

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    const std::size_t start = i;
    while (i < p.size() && p[i] != '/') ++i;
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
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : Clean(b);
  if (b.empty()) return Clean(a);
  std::string s(a);
  s += '/';
  s += b;
  return Clean(s);
}

std::string Dir(std::string_view p) {
  const auto pos = p.rfind('/');
  if (pos == std::string_view::npos) return ".";
  return Clean(p.substr(0, pos + 1));
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  const auto pos = p.rfind('/');
  return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

std::string Ext(std::string_view p) {
  for (std::size_t i = p.size(); i > 0; --i) {
    if (p[i - 1] == '/') break;
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

std::string ReservedDeviceName(std::string_view) { return ""; }

bool IsAbs(std::string_view p) { return !p.empty() && p[0] == '/'; }

std::string VolumeName(std::string_view) { return ""; }

bool Within(std::string_view dir, std::string_view target) {
  const std::string d = Clean(dir);
  const std::string t = Clean(target);
  if (t == d) return true;
  if (d == "/") return IsAbs(t);
  return t.size() > d.size() && t.compare(0, d.size(), d) == 0 && t[d.size()] == '/';
}

}  // namespace gorvik::sys::filepath
