// The install side of the adapter: GZDoom's GitHub releases and which of a
// release's files serves a platform; the shared flow does the rest.
#include "client/internal/engines/common/install.h"
#include "client/internal/engines/gzdoom/gzdoom.h"
#include "shared/base/strings.h"

namespace gorvik::engines::gzdoom {
namespace {

// Which release file serves which platform. Windows and macOS builds are
// chosen by system alone; Linux builds are published for x86-64 only.
const common::Selector kSelectors[] = {
    {"windows", "", {{"windows", ".zip"}}},
    {"darwin", "", {{"macos", ".zip"}}},
    {"linux", "amd64", {{"linux", "x86_64", ".tar.xz"}, {"linux", "amd64", ".tar.xz"}, {"linux", ".tar.xz"}}},
};

// The system names that end the version in an asset name, in the order tried.
constexpr std::string_view kSystemMarks[] = {"-macOS", "-windows", "-linux"};

}  // namespace

std::string VersionFromAssetName(std::string_view name) {
  constexpr std::string_view kPrefix = "gzdoom-";
  if (!strs::HasPrefix(strs::ToLower(name), kPrefix)) return "";
  const std::string_view rest = name.substr(kPrefix.size());
  for (std::string_view mark : kSystemMarks) {
    const std::size_t at = rest.find(mark);
    if (at != std::string_view::npos && at > 0) return strs::ReplaceAll(rest.substr(0, at), "-", ".");
  }
  return "";
}

namespace {

const common::Spec kSpec{
    .tag = "gzdoom",
    .binary = kBinaryBase,
    .owner = "ZDoom",
    .repo = "gzdoom",
    .selectors = kSelectors,
    .version_from_name = VersionFromAssetName,
};

}  // namespace

Engine::Engine(sys::HTTPClient& http, sys::FS& fs, const sys::Env& env) : http_(&http), fs_(&fs), env_(&env) {}

Result<Asset> Engine::AssetFor(const Release& release, const platform::Platform& platform) const {
  return common::SelectAsset(kSpec, release, platform);
}

Result<InstallRecord> Engine::Install(const sys::Context& ctx, const Asset& asset, const std::string& dest) {
  return common::Install(ctx, kSpec, {http_, fs_, env_}, asset, dest);
}

Result<std::vector<Release>> Engine::ListReleases(const sys::Context& ctx) {
  return common::ListReleases(ctx, kSpec, {http_, fs_, env_});
}

}  // namespace gorvik::engines::gzdoom
