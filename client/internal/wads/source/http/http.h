// The HTTP source: a direct http or https address.
#pragma once

#include <cstdint>
#include <string>

#include "client/internal/download/download.h"
#include "client/internal/sys/http.h"
#include "client/internal/wads/source/source.h"

namespace gorvik::wads::source::http {

// The largest download accepted.
inline constexpr std::int64_t kMaxDownloadBytes = std::int64_t{8} << 30;

// The address as typed, trimmed; for an http(s) address also without the
// backslashes shells leave before characters such as ? and &.
std::string CleanURL(std::string_view input);

// The cache file name of a download from url: CacheName of the last element
// of its decoded path ("download.bin" when there is none).
std::string CachedName(std::string_view url);

class HTTP : public Source {
 public:
  HTTP(sys::FS& fs, sys::HTTPClient& client, download::Confirmer& confirm, std::string cache_dir,
       std::string user_agent = "gorvik")
      : fs_(fs), client_(client), confirm_(confirm), cache_dir_(std::move(cache_dir)), user_agent_(user_agent) {}

  // One match for an http(s) address that parses; nothing otherwise.
  Result<std::vector<Match>> Resolve(const sys::Context& ctx, std::string_view input) override;

  // Confirms the download, then streams it into the cache (complete files
  // only; a web page where a file was expected is refused). Errors:
  // "http.Fetch: HTTP <n>", "http.Fetch: <cause>"; the confirmer's error
  // unchanged.
  Result<FetchResult> Fetch(const sys::Context& ctx, const Match& m) override;

 private:
  sys::FS& fs_;
  sys::HTTPClient& client_;
  download::Confirmer& confirm_;
  std::string cache_dir_;
  std::string user_agent_;
};

}  // namespace gorvik::wads::source::http
