/*
 * Picks a name by trying word sets in order, so an earlier set wins even when a later set matches
 * a name nearer the front.
 */
#include "client/internal/engines/common/assets.h"

#include "shared/base/strings.h"

namespace gorvik::engines::common {

int MatchAsset(const std::vector<std::string>& names, const std::vector<TokenSet>& sets) {
  std::vector<std::string> lowered;
  lowered.reserve(names.size());
  for (const auto& n : names) lowered.push_back(strs::ToLower(n));
  for (const auto& set : sets) {
    for (std::size_t i = 0; i < lowered.size(); ++i) {
      bool all = true;
      // An empty set leaves all true and takes the first name.
      for (std::string_view token : set) all = all && strs::Contains(lowered[i], token);
      if (all) return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace gorvik::engines::common
