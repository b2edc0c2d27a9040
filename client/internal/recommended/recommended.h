// The recommended WADs: the server's curated list when it answers, else the
// copy saved from its last answer, else the list built into the program.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::recommended {

// Where a list came from: "server", "cache" or "embedded".
using Source = std::string;

inline constexpr std::int64_t kMaxPayload = 5 * 1024 * 1024;

extern const char* const kCatalogTOML;

// The built-in list, parsed and validated.
Result<std::vector<wadmeta::Entry>> Catalog();

struct Provider {
  std::string catalog_url;  // base + "/api/v1/wads"; empty: no server configured
  sys::HTTPClient* http = nullptr;
  sys::FS* fs = nullptr;
  std::string cache_path;
  std::chrono::milliseconds timeout{0};         // zero: 5 seconds
  std::function<void(const std::string&)> log;  // optional

  struct Listing {
    std::vector<wadmeta::WAD> wads;
    Source source;
  };
  // Never fails while one of the three sources works.
  Result<Listing> Entries(const sys::Context& ctx) const;

  // Internal, exposed for tests.
  Result<std::vector<wadmeta::WAD>> Fetch(const sys::Context& ctx) const;
  Result<std::vector<wadmeta::WAD>> ReadCache() const;
  void WriteCache(const std::vector<wadmeta::WAD>& wads) const;
  Result<std::vector<wadmeta::WAD>> Decode(std::string_view body) const;

 private:
  void Logf(const std::string& line) const;
};

}  // namespace gorvik::recommended
