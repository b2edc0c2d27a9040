// The install side of the adapter: GZDoom's GitHub releases, the download
// for a platform, and unpacking it into an install directory.
#include "client/internal/archive/archive.h"
#include "client/internal/engines/common/assets.h"
#include "client/internal/engines/common/fetch.h"
#include "client/internal/engines/github/github.h"
#include "client/internal/engines/gzdoom/gzdoom.h"
#include "client/internal/upstream/upstream.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::gzdoom {
namespace {

constexpr std::string_view kOwner = "ZDoom";
constexpr std::string_view kRepo = "gzdoom";
constexpr char kErrContext[] = "gzdoom.Install";

struct AssetTokens {
  std::string_view os;
  std::string_view arch;  // "" serves every architecture
  std::vector<common::TokenSet> sets;
};

// Which release file serves which platform. Windows and macOS builds are
// chosen by system alone; Linux builds are published for x86-64 only.
const AssetTokens kAssetTokens[] = {
    {"windows", "", {{"windows", ".zip"}}},
    {"darwin", "", {{"macos", ".zip"}}},
    {"linux", "amd64", {{"linux", "x86_64", ".tar.xz"}, {"linux", "amd64", ".tar.xz"}, {"linux", ".tar.xz"}}},
};

// The token sets for p, or an error naming what has no selector.
Result<const std::vector<common::TokenSet>*> tokensFor(const platform::Platform& p) {
  bool os_known = false;
  for (const auto& row : kAssetTokens) {
    if (row.os != p.OS) continue;
    os_known = true;
    if (row.arch.empty() || row.arch == p.Arch) return &row.sets;
  }
  if (os_known) return Errorf("gzdoom: no asset selector for %s/%s", p.OS, p.Arch);
  return Errorf("gzdoom: no asset selector for OS %q", p.OS);
}

// The system names that end the version in an asset name, in the order tried.
constexpr std::string_view kSystemMarks[] = {"-macOS", "-windows", "-linux"};

}  // namespace

std::string versionFromAssetName(std::string_view name) {
  constexpr std::string_view kPrefix = "gzdoom-";
  if (!strs::HasPrefix(strs::ToLower(name), kPrefix)) return "";
  const std::string_view rest = name.substr(kPrefix.size());
  for (std::string_view mark : kSystemMarks) {
    const std::size_t at = rest.find(mark);
    if (at != std::string_view::npos && at > 0) return strs::ReplaceAll(rest.substr(0, at), "-", ".");
  }
  return "";
}

Engine::Engine(sys::HTTPClient& http, sys::FS& fs, const sys::Env& env) : http_(&http), fs_(&fs), env_(&env) {}

Result<Asset> Engine::AssetFor(const Release& release, const platform::Platform& platform) const {
  auto sets = tokensFor(platform);
  if (!sets) return sets.error();
  std::vector<std::string> names;
  for (const auto& a : release.Assets) names.push_back(a.Name);
  const int i = common::MatchAsset(names, **sets);
  if (i < 0) return Errorf("gzdoom: no asset for %s in release %s", platform.OS, release.Version);
  return release.Assets[i];
}

Result<InstallRecord> Engine::Install(const sys::Context& ctx, const Asset& asset, const std::string& dest) {
  const std::string lower = strs::ToLower(asset.Name);
  const bool zip = strs::HasSuffix(lower, ".zip");
  if (!zip && !strs::HasSuffix(lower, ".tar.xz")) {
    return Errorf("%s: unsupported archive type %s", kErrContext, asset.Name);
  }
  auto data = common::Fetch(ctx, *http_, asset.URL, kErrContext);
  if (!data) return data.error();
  if (Error e = common::VerifyDigest(*data, asset.Digest)) return Errorf("%s: %s: %w", kErrContext, asset.Name, e);

  if (Error e = fs_->MkdirAll(dest, 0755)) return e;
  if (zip) {
    if (Error e = archive::UnzipBytes(*fs_, *data, dest, true)) return e;
  } else {
    // Linux tarballs wrap the build in a folder of their own.
    if (Error e = archive::UntarXZ(*fs_, *data, dest)) return e;
    if (Error e = archive::FlattenSingleSubdir(*fs_, dest)) return Errorf("%s: flatten: %w", kErrContext, e);
  }
  return InstallRecord{versionFromAssetName(asset.Name), dest};
}

Result<std::vector<Release>> Engine::ListReleases(const sys::Context& ctx) {
  auto addrs = env_ ? upstream::Load(*env_) : Result<upstream::Addresses>(upstream::Defaults());
  if (!addrs) return addrs.error();
  return github::List(ctx, *http_, addrs->github_api, kOwner, kRepo);
}

}  // namespace gorvik::engines::gzdoom
