// The DSPLASMA digests recognised by default come from the build setting
// GORVIK_QUIET_PLASMA_DIGESTS; a malformed setting stops the build.
#include "client/internal/quietplasma/quietplasma.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

#ifndef GORVIK_QUIET_PLASMA_DIGESTS
#define GORVIK_QUIET_PLASMA_DIGESTS ""
#endif

namespace gorvik::quietplasma {
namespace {

constexpr bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

constexpr bool IsDigest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!IsHexDigit(c)) return false;
  return true;
}

// Calls fn with every non-blank entry of a comma-separated list, stopping
// (and returning false) when fn does.
template <class Fn>
constexpr bool EachEntry(std::string_view list, Fn fn) {
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view entry = Trim(list.substr(0, comma));
    if (!entry.empty() && !fn(entry)) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

constexpr bool ValidDigestList(std::string_view list) { return EachEntry(list, IsDigest); }

static_assert(ValidDigestList(GORVIK_QUIET_PLASMA_DIGESTS),
              "GORVIK_QUIET_PLASMA_DIGESTS must be a comma-separated list of SHA-256 digests (64 hexadecimal digits)");

}  // namespace

Result<HashSet> ParseDigestList(std::string_view list) {
  HashSet set;
  std::string bad;
  EachEntry(list, [&](std::string_view entry) {
    if (!IsDigest(entry)) {
      bad = std::string(entry);
      return false;
    }
    set.insert(strs::ToLower(entry));
    return true;
  });
  if (!bad.empty()) return Errorf("quietplasma: %q is not a SHA-256 digest (64 hexadecimal digits)", bad);
  return set;
}

HashSet DefaultKnownPlasmaHashes() {
  // Checked at compile time above, so parsing cannot fail.
  return ParseDigestList(GORVIK_QUIET_PLASMA_DIGESTS).value_or(HashSet{});
}

}  // namespace gorvik::quietplasma
