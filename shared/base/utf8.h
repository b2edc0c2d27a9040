// Walking UTF-8 text code point by code point, through utf8proc.
#pragma once

#include <utf8proc.h>

#include <cstddef>
#include <string_view>

namespace gorvik::strs {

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
