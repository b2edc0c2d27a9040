// Downloads for `wad verify`: an entry's install is fetched (from the idgames
// mirrors in turn, or its https address) and only its SHA-256 is kept. Every
// transfer has a connect timeout, a minimum rate, an overall deadline and a
// size cap; only https is spoken, and plain http only to loopback hosts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/result.h"

namespace gorvik::server::fetch {

struct Limits {
  long long max_bytes = 1LL << 30;
  std::chrono::seconds connect_timeout{15};
  long min_bytes_per_second = 1024;  // over low_speed_window
  std::chrono::seconds low_speed_window{30};
  std::chrono::seconds deadline{30 * 60};
};

// The idgames mirrors a server uses unless told otherwise.
std::vector<std::string> DefaultMirrors();

// The addresses an install text downloads from, in the order to try them:
// "idgames://<path>" under each mirror base, or the https address itself.
Result<std::vector<std::string>> InstallURLs(std::string_view install, const std::vector<std::string>& mirrors);

// A 404 answer.
inline constexpr Sentinel kErrNotFound{"not found"};
// What this one address gives cannot be had, whatever the mirror's health:
// a body over the cap, an address libcurl refuses, a client-error status
// (other than 404, 408 and 429).
inline constexpr Sentinel kErrRefused{"refused"};

// The body at url (at most limits.max_bytes).
Result<std::string> Get(const std::string& url, const Limits& limits);

// The SHA-256 (64 lower-case hex digits) of the body at url.
Result<std::string> Sha256Of(const std::string& url, const Limits& limits);

// Tries each address in turn; the first complete download wins. The error
// names every failure.
Result<std::string> Sha256OfAny(const std::vector<std::string>& urls, const Limits& limits);

}  // namespace gorvik::server::fetch
