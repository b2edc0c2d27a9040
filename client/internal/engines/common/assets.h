// Picking a release's download for a platform by words in the file names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gorvik::engines::common {

// Words that must all appear (as substrings) in a lower-cased asset name.
using TokenSet = std::vector<std::string_view>;

// Tries the sets in order; for the first set that any name matches, the
// index of the first matching name in names' order. -1 when nothing matches.
int MatchAsset(const std::vector<std::string>& names, const std::vector<TokenSet>& sets);

}  // namespace gorvik::engines::common
