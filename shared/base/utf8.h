// Walking UTF-8 text code point by code point, through utf8proc.
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <string_view>

namespace gorvik::strs {

// Whether a code point must not reach a terminal or a listing as it is: C0
// and C1 control characters, DEL, and the bidirectional embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069), which reorder
// the text around them.
inline bool IsHiddenControl(utf8proc_int32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Calls valid(code point, its bytes) for each code point of s and
// invalid(byte) for each byte that is not part of valid UTF-8.
template <class Valid, class Invalid>
void EachCodePoint(std::string_view s, Valid valid, Invalid invalid) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  auto left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      invalid(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    valid(cp, std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)));
    p += n;
    left -= n;
  }
}

}  // namespace gorvik::strs
