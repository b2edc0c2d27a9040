// Path text helpers for the host's path rules (UTF-8 text throughout).
#pragma once

#include <string>
#include <string_view>

namespace gorvik::sys::filepath {

// The host's path separator.
char Separator();
// Whether c separates path elements on this host ('/', and '\\' on Windows).
bool IsSeparator(char c);
// The separator between the directories of a search list such as PATH.
char ListSeparator();

// Joins non-empty elements with the separator and cleans the result.
std::string Join(std::string_view a, std::string_view b);
template <class... R>
std::string Join(std::string_view a, std::string_view b, std::string_view c, const R&... rest) {
  return Join(Join(a, b), c, rest...);
}
inline std::string Join(std::string_view a, std::string_view b, std::string_view c) { return Join(Join(a, b), c); }

// Lexical clean-up: collapses separators, "." and "x/..".
std::string Clean(std::string_view p);
// Everything but the last element, cleaned ("." when none).
std::string Dir(std::string_view p);
// The last element ("." for empty, the separator for the root).
std::string Base(std::string_view p);
// The extension of the last element, with its dot ("" when none).
std::string Ext(std::string_view p);
bool IsAbs(std::string_view p);
// The leading volume name (C: or \\host\share on Windows); always "" on POSIX.
std::string VolumeName(std::string_view p);
// Whether target lies inside (or is) dir, lexically after cleaning both.
bool Within(std::string_view dir, std::string_view target);
// The first element of p that names a device on this host instead of a file
// ("con", "nul", "com1" and the like on Windows, with or without an
// extension: "aux.wad" is the AUX device there), as written; "" when none
// does, and always "" on POSIX.
std::string ReservedDeviceName(std::string_view p);
// Whether name is one plain file name: not empty, not "." or "..", no
// separator of any platform, no NUL, nothing Base would cut off (such as a
// drive prefix). Joined to a directory it names an entry of that directory.
inline bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && Base(name) == name;
}

namespace internal {
// The elements of p (after any volume name) with "." dropped and "x/.."
// folded, joined by the host's separator: the heart of Clean on every host.
// Above the root ("/.." when rooted) ".." is dropped.
std::string CleanElements(std::string_view p, bool rooted);
}  // namespace internal

}  // namespace gorvik::sys::filepath
