// The local source: a WAD file or a directory on disk.
#pragma once

#include <string>

#include "client/internal/wads/source/source.h"

namespace gorvik::wads::source::local {

// Files it offers: .wad .pk3 .pk7 .zip .deh .bex (any letter case).
class Local : public Source {
 public:
  Local(sys::FS& fs, std::string cache_dir) : fs_(fs), cache_dir_(std::move(cache_dir)) {}

  // One match for an existing directory, loadable file or zip archive of any
  // name (hint and id: its absolute path); nothing for a path that is not
  // there. Any other existing file is refused, saying what it is (a RAR or
  // 7-Zip archive, a WAD without its extension, or something else).
  Result<std::vector<Match>> Resolve(const sys::Context& ctx, std::string_view input) override;

  // A directory is used where it is. A file is copied into its own folder
  // of the cache ("local-" and 16 digits of its path's SHA-256), keeping its
  // name, through a temporary file renamed into place: two files of the same
  // name never share a copy, and a file already inside the cache is used
  // where it is, never truncated. Errors: "local.Fetch: <cause>".
  Result<FetchResult> Fetch(const sys::Context& ctx, const Match& m) override;

 private:
  sys::FS& fs_;
  std::string cache_dir_;
};

}  // namespace gorvik::wads::source::local
