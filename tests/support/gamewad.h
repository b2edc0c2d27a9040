// The bytes of a WAD naming the given lumps, each empty: what code that
// reads only a WAD's directory (to tell an IWAD's game) needs to see.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace gorvik::testsupport {

inline std::string GameWAD(std::initializer_list<std::string_view> lumps, std::string_view magic = "IWAD") {
  auto u32 = [](std::uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
  };
  std::string out = std::string(magic.substr(0, 4)) + u32(static_cast<std::uint32_t>(lumps.size())) + u32(12);
  for (std::string_view name : lumps) {
    std::string field(name.substr(0, 8));
    field.resize(8, '\0');
    out += u32(12) + u32(0) + field;
  }
  return out;
}

// A minimal Doom II IWAD: a palette, the status bar and one map.
inline std::string Doom2LikeIWAD() { return GameWAD({"PLAYPAL", "STBAR", "MAP01"}); }

}  // namespace gorvik::testsupport
