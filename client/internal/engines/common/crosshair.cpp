/*
 * Turns a free-form word and an optional flag into one decision; the word is trimmed and
 * lower-cased before it is compared.
 */
#include "client/internal/engines/common/crosshair.h"

#include <array>

#include "shared/base/strings.h"

namespace gorvik::engines::common {

namespace {
constexpr std::array<std::string_view, 5> kOffWords = {"none", "off", "no", "false", "0"};
}  // namespace

CrosshairDecision ResolveCrosshair(std::string_view word, std::optional<bool> freelook) {
  const std::string w = strs::ToLower(strs::TrimSpace(word));
  if (w.empty()) {
    if (!freelook.has_value()) return {};
    return {true, *freelook, 0};
  }
  for (std::string_view off : kOffWords)
    if (w == off) return {true, false, 0};
  long long n = 0;
  // Text, "-2", "00" and numbers too large to parse fall through to style 0.
  if (strs::ParseInt(w, &n) && n > 0) return {true, true, n};
  return {true, true, 0};
}

}  // namespace gorvik::engines::common
