// The upstream services the program talks to: compiled-in addresses, each of
// which an environment variable can replace (a mirror, or a loopback stand-in
// in tests).
#pragma once

#include <string>
#include <vector>

#include "client/internal/sys/clock.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::upstream {

inline constexpr char kGitHubAPIVar[] = "GORVIK_GITHUB_API";
inline constexpr char kIdgamesAPIVar[] = "GORVIK_IDGAMES_API";
inline constexpr char kIdgamesMirrorsVar[] = "GORVIK_IDGAMES_MIRRORS";
inline constexpr char kDoomWikiVar[] = "GORVIK_DOOMWIKI";
inline constexpr char kDoomworldVar[] = "GORVIK_DOOMWORLD";

struct Addresses {
  // Base of the release feeds, without a trailing "/" ("https://api.github.com").
  std::string github_api;
  // The idgames API endpoint (".../api.php").
  std::string idgames_api;
  // idgames download mirrors, each ending in "/".
  std::vector<std::string> idgames_mirrors;
  // The wiki site without a trailing "/": API at "/w/api.php", pages under "/wiki/".
  std::string doomwiki;
  // The forum site without a trailing "/": threads under "/vb/thread/<n>".
  std::string doomworld;
  // A malformed GORVIK_DOOMWIKI or GORVIK_DOOMWORLD (the first found): the
  // wiki is asked only when nothing else matched, so its setting is
  // reported there and stops nothing else. Empty when both are usable.
  Error wiki_fault{};
};

// The compiled-in addresses.
Addresses Defaults();

// The defaults with every set variable applied. An override must be an
// absolute https URL (plain http only for localhost, 127.0.0.1 or ::1);
// anything else is an error naming the variable, except for the wiki's two,
// whose error is kept in wiki_fault (their addresses stay the defaults).
Result<Addresses> Load(const sys::Env& env);

}  // namespace gorvik::upstream
