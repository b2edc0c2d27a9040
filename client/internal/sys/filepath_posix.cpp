/*
 * Supplies the POSIX half of the path rules, where "/" is the only separator and volume and device
 * names do not exist. Clean leaves the folding of elements to the shared CleanElements, and Dir
 * and Within build on Clean.
 */
#include <vector>

#include "client/internal/sys/filepath.h"

namespace gorvik::sys::filepath {

char Separator() { return '/'; }
bool IsSeparator(char c) { return c == '/'; }
char ListSeparator() { return ':'; }

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::string out = (rooted ? "/" : "") + internal::CleanElements(p, rooted);
  // "a/.." folds to nothing and becomes ".".
  return out.empty() ? "." : out;
}

std::string Dir(std::string_view p) {
  const auto pos = p.rfind('/');
  if (pos == std::string_view::npos) return ".";
  // Keeping the slash makes the parent of "/a" come out as "/" instead of ".".
  return Clean(p.substr(0, pos + 1));
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  const auto pos = p.rfind('/');
  return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

std::string ReservedDeviceName(std::string_view) { return ""; }

bool IsAbs(std::string_view p) { return !p.empty() && p[0] == '/'; }

std::string VolumeName(std::string_view) { return ""; }

bool Within(std::string_view dir, std::string_view target) {
  const std::string d = Clean(dir);
  const std::string t = Clean(target);
  if (t == d) return true;
  if (d == "/") return IsAbs(t);
  // The "/" check keeps "/ab" from counting as inside "/a".
  return t.size() > d.size() && t.compare(0, d.size(), d) == 0 && t[d.size()] == '/';
}

}  // namespace gorvik::sys::filepath
