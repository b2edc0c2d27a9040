// Windows path text: "\" is the separator and "/" is accepted as one; a path
// may start with a volume name, a drive ("C:") or a UNC share
// ("\\host\share"). Cleaning writes "\" throughout.
#include <algorithm>
#include <vector>

#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"

namespace gorvik::sys::filepath {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the leading volume name of p (0 when none).
std::size_t VolumeLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && IsLetter(p[0])) return 2;
  // \\host\share: two separators, a host, a separator and a share.
  if (p.size() >= 5 && IsSep(p[0]) && IsSep(p[1]) && !IsSep(p[2]) && p[2] != '.') {
    std::size_t i = 3;
    while (i < p.size() && !IsSep(p[i])) ++i;
    if (i + 1 < p.size() && !IsSep(p[i + 1])) {
      ++i;
      while (i < p.size() && !IsSep(p[i])) ++i;
      return i;
    }
  }
  return 0;
}

std::size_t LastSep(std::string_view p) {
  for (std::size_t i = p.size(); i > 0; --i)
    if (IsSep(p[i - 1])) return i - 1;
  return std::string_view::npos;
}

}  // namespace

char Separator() { return '\\'; }
bool IsSeparator(char c) { return IsSep(c); }

std::string ReservedDeviceName(std::string_view p) {
  // The names Windows keeps for devices in every directory; "COM¹" and the
  // like count too.
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  static constexpr std::string_view kNumbered[] = {"COM", "LPT"};
  static constexpr std::string_view kDigits[] = {"0", "1", "2", "3",        "4",        "5",       "6",
                                                 "7", "8", "9", "\xc2\xb9", "\xc2\xb2", "\xc2\xb3"};
  p.remove_prefix(VolumeLen(p));
  while (!p.empty()) {
    const std::size_t sep = p.find_first_of("\\/");
    std::string_view element = p.substr(0, sep);
    p = sep == std::string_view::npos ? std::string_view() : p.substr(sep + 1);
    // The device part ends at the first "." or ":"; spaces before it do not count.
    std::string_view stem = element.substr(0, element.find_first_of(".:"));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    auto is = [&](std::string_view name) { return stem.size() == name.size() && strs::EqualFoldASCII(stem, name); };
    bool reserved = std::any_of(std::begin(kNames), std::end(kNames), is);
    for (std::string_view prefix : kNumbered) {
      for (std::string_view digit : kDigits) reserved = reserved || is(std::string(prefix) + std::string(digit));
    }
    if (reserved) return std::string(stem);
  }
  return "";
}

char ListSeparator() { return ';'; }

std::string VolumeName(std::string_view p) {
  std::string v(p.substr(0, VolumeLen(p)));
  for (char& c : v)
    if (c == '/') c = '\\';
  return v;
}

std::string Clean(std::string_view path) {
  const std::size_t vlen = VolumeLen(path);
  const std::string vol = VolumeName(path);
  std::string_view p = path.substr(vlen);
  if (p.empty()) return vlen > 2 ? vol + "\\" : (vol.empty() ? "." : vol + ".");
  const bool rooted = IsSep(p[0]);
  std::string out = vol + (rooted ? "\\" : "");
  out += internal::CleanElements(p, rooted);
  if (out.empty()) return ".";
  if (out == vol && vlen == 2) return out + ".";
  return out;
}

std::string Dir(std::string_view p) {
  const std::size_t vlen = VolumeLen(p);
  const auto pos = LastSep(p);
  if (pos == std::string_view::npos || pos < vlen) return vlen ? Clean(p.substr(0, vlen)) : ".";
  return Clean(p.substr(0, pos + 1));
}

std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && IsSep(p.back())) p.remove_suffix(1);
  p = p.substr(VolumeLen(p));
  if (p.empty()) return "\\";
  const auto pos = LastSep(p);
  return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

bool IsAbs(std::string_view p) {
  const std::size_t vlen = VolumeLen(p);
  if (vlen == 0) return false;
  if (vlen > 2) return true;  // a UNC share
  return p.size() > 2 && IsSep(p[2]);
}

bool Within(std::string_view dir, std::string_view target) {
  const std::string d = Clean(dir);
  const std::string t = Clean(target);
  if (t == d) return true;
  if (!d.empty() && d.back() == '\\') return t.size() > d.size() && t.compare(0, d.size(), d) == 0;
  return t.size() > d.size() && t.compare(0, d.size(), d) == 0 && t[d.size()] == '\\';
}

}  // namespace gorvik::sys::filepath
