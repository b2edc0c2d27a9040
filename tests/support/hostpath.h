// Test paths written once for both hosts: "/usr/bin" stays as it is on
// POSIX and becomes "C:\usr\bin" on Windows, where a path without a drive is
// not absolute.
#pragma once

#include <string>
#include <string_view>

#include "client/internal/sys/filepath.h"

namespace gorvik::testsupport {

inline std::string HostPath(std::string_view posix) {
  if (sys::filepath::Separator() == '/') return std::string(posix);
  std::string out = posix.empty() || posix[0] != '/' ? "" : "C:";
  for (char c : posix) out += c == '/' ? '\\' : c;
  return out;
}

// A path piece appended to a directory ("/sub/x.wad" after dir): the same
// piece with the host's separators and no drive.
inline std::string HostSuffix(std::string_view posix) {
  std::string out;
  for (char c : posix) out += c == '/' ? sys::filepath::Separator() : c;
  return out;
}

// A search list (PATH and the like) of host paths.
inline std::string HostList(std::initializer_list<std::string_view> posix) {
  std::string out;
  for (std::string_view p : posix) {
    if (!out.empty()) out += sys::filepath::ListSeparator();
    out += HostPath(p);
  }
  return out;
}

}  // namespace gorvik::testsupport
