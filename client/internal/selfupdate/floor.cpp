/*
 * Reads and raises the newest release remembered for a signing key, kept in one field for the
 * built-in key and in a map for others.
 */
#include "client/internal/selfupdate/selfupdate.h"
#include "shared/version/version.h"

namespace gorvik::selfupdate {

std::string ReleaseFloor(const state::State& s, const std::string& key, bool built_in) {
  if (built_in) return s.newest_release_seen;
  auto it = s.newest_release_seen_by_key.find(key);
  return it == s.newest_release_seen_by_key.end() ? "" : it->second;
}

void RaiseReleaseFloor(state::State& s, const std::string& key, bool built_in, const std::string& v) {
  // For a new key operator[] inserts an empty floor, which v then fills whatever its value.
  std::string& floor = built_in ? s.newest_release_seen : s.newest_release_seen_by_key[key];
  if (floor.empty() || version::Compare(floor, v) < 0) floor = v;
}

}  // namespace gorvik::selfupdate
