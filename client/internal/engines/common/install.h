// The install side both engine adapters share: choosing a release's file
// for a platform from the adapter's selector table, reading the release
// feed, and installing a file (zip, xz-compressed tar, or a bare or zipped
// AppImage) into a directory. Each adapter feeds it a Spec; the flow, its
// checks and its messages are the same for every engine.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/engines/common/assets.h"
#include "client/internal/engines/engine.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::engines::common {

// How a release file is installed, by its lower-cased name.
enum class Form {
  kZip,       // ".zip" (an AppImage inside becomes the binary)
  kTarXZ,     // ".tar.xz"
  kAppImage,  // ".appimage": the file is the binary itself
  kUnknown,
};
Form FormOf(std::string_view name);

// One row of an engine's selector table: on os (and arch, "" for any),
// the token sets tried in order. With installable_only, names of a form the
// flow cannot install (checksum files, packages) never compete.
struct Selector {
  std::string_view os;
  std::string_view arch;
  std::vector<TokenSet> sets;
  bool installable_only = false;
};

// What an adapter feeds the flow.
struct Spec {
  std::string_view tag;     // prefix of selection errors ("dsda"); install errors read "<tag>.Install: ..."
  std::string_view binary;  // the executable's base name ("dsda-doom")
  std::string_view owner;   // the GitHub repository of the release feed
  std::string_view repo;
  std::span<const Selector> selectors;
  // The version an asset's name carries ("" when none).
  std::string (*version_from_name)(std::string_view name) = nullptr;
};

// The seams an adapter holds. env may be null: the compiled-in feed
// address applies and downloads land beside the destination.
struct Seams {
  sys::HTTPClient* http = nullptr;  // nullptr: listing and installing fail
  sys::FS* fs = nullptr;
  const sys::Env* env = nullptr;
};

// The file of release for platform. Errors: "<tag>: no asset selector for
// <os>/<arch>" (for an engine chosen by system alone and a system it does
// not know: "<tag>: no asset selector for OS \"<os>\""), "<tag>: no asset
// for <os>/<arch> in release <version>" ("<os>" alone for a row of any
// architecture).
Result<Asset> SelectAsset(const Spec& spec, const Release& release, const platform::Platform& platform);

// The engine's release feed, in feed order.
Result<std::vector<Release>> ListReleases(const sys::Context& ctx, const Spec& spec, const Seams& seams);

// Downloads asset into a temporary file in the downloads cache, checks it
// against the feed's checksum, and unpacks it into dest (created; at most
// archive::kEngineMaxBytes): a lone top-level folder is lifted into dest,
// and an AppImage becomes dest/<binary> with the executable bits. The
// download is removed afterwards. The result names the executable dest
// must then hold; without it the install fails.
Result<InstallRecord> Install(const sys::Context& ctx, const Spec& spec, const Seams& seams, const Asset& asset,
                              const std::string& dest);

}  // namespace gorvik::engines::common
