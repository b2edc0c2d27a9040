// The local source: a WAD file or a directory on disk.
#pragma once

#include <string>

#include "client/internal/wads/source/source.h"

namespace gorvik::wads::source::local {

// Files it offers: .wad .pk3 .pk7 .zip .deh .bex (any letter case).
class Local : public Source {
 public:
  explicit Local(sys::FS& fs) : fs_(fs) {}

  // One match for an existing directory, loadable file or zip archive of any
  // name (hint and id: its absolute path); nothing for a path that is not
  // there. Any other existing file is refused, saying what it is (a RAR or
  // 7-Zip archive, a WAD without its extension, or something else).
  Result<std::vector<Match>> Resolve(const sys::Context& ctx, std::string_view input) override;

  // A file or directory is used where it is, nothing copied (what play
  // files in the catalog is written from it once, when gathered). Errors:
  // "local.Fetch: <cause>" (a path no longer there).
  Result<FetchResult> Fetch(const sys::Context& ctx, const Match& m) override;

 private:
  sys::FS& fs_;
};

}  // namespace gorvik::wads::source::local
