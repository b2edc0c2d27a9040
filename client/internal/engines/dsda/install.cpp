// The install side of the adapter: DSDA-Doom's GitHub releases and which of
// a release's files serves a platform; the shared flow does the rest.
#include "client/internal/engines/common/install.h"
#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {
namespace {

// Which release file serves which platform. Linux builds come as archives
// or as an AppImage (bare or zipped); only those forms compete there.
const common::Selector kSelectors[] = {
    {"windows", "amd64", {{"win", "x64"}, {"windows"}}},
    {"windows", "arm64", {{"win", "arm64"}}},
    {"linux", "amd64", {{"linux", "x86_64"}, {"linux", "x64"}, {"linux"}}, true},
    {"linux", "arm64", {{"linux", "arm64"}, {"linux"}}, true},
    {"darwin", "amd64", {{"mac", "x86_64"}, {"mac", "x64"}, {"macos"}}},
    {"darwin", "arm64", {{"mac", "arm64"}, {"macos"}}},
};

const common::Spec kSpec{
    .tag = "dsda",
    .binary = "dsda-doom",
    .owner = "kraflab",
    .repo = "dsda-doom",
    .selectors = kSelectors,
    .version_from_name = VersionFromAssetName,
};

}  // namespace

std::string VersionFromAssetName(std::string_view name) {
  constexpr std::string_view kPrefix = "dsda-doom-";
  if (!strs::HasPrefix(name, kPrefix)) return "";
  const std::string_view rest = name.substr(kPrefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return "";
  return std::string(rest.substr(0, dash));
}

Result<Asset> Engine::AssetFor(const Release& release, const platform::Platform& platform) const {
  return common::SelectAsset(kSpec, release, platform);
}

Result<InstallRecord> Engine::Install(const sys::Context& ctx, const Asset& asset, const std::string& dest) {
  return common::Install(ctx, kSpec, {http_, fs_, env_}, asset, dest);
}

Result<std::vector<Release>> Engine::ListReleases(const sys::Context& ctx) {
  return common::ListReleases(ctx, kSpec, {http_, fs_, env_});
}

}  // namespace gorvik::engines::dsda
