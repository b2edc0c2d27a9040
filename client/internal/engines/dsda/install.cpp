// The install side of the adapter: DSDA-Doom's GitHub releases, the download
// for a platform, and unpacking it into an install directory.
#include "client/internal/archive/archive.h"
#include "client/internal/engines/common/assets.h"
#include "client/internal/engines/common/fetch.h"
#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "client/internal/engines/github/github.h"
#include "client/internal/upstream/upstream.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {
namespace {

constexpr std::string_view kOwner = "kraflab";
constexpr std::string_view kRepo = "dsda-doom";
constexpr char kErrContext[] = "dsda.Install";

struct AssetTokens {
  std::string_view os;
  std::string_view arch;
  std::vector<common::TokenSet> sets;  // tried in order
};

// Which release file serves which platform.
const AssetTokens kAssetTokens[] = {
    {"windows", "amd64", {{"win", "x64"}, {"windows"}}},
    {"windows", "arm64", {{"win", "arm64"}}},
    {"linux", "amd64", {{"linux", "x86_64"}, {"linux", "x64"}, {"linux"}}},
    {"linux", "arm64", {{"linux", "arm64"}, {"linux"}}},
    {"darwin", "amd64", {{"mac", "x86_64"}, {"mac", "x64"}, {"macos"}}},
    {"darwin", "arm64", {{"mac", "arm64"}, {"macos"}}},
};

const std::vector<common::TokenSet>* tokensFor(const platform::Platform& p) {
  for (const auto& row : kAssetTokens) {
    if (row.os == p.OS && row.arch == p.Arch) return &row.sets;
  }
  return nullptr;
}

enum class Kind { kZip, kTarXZ, kUnknown };

Kind kindOf(std::string_view name) {
  const std::string lower = strs::ToLower(name);
  if (strs::HasSuffix(lower, ".zip")) return Kind::kZip;
  if (strs::HasSuffix(lower, ".tar.xz")) return Kind::kTarXZ;
  return Kind::kUnknown;
}

}  // namespace

std::string versionFromAssetName(std::string_view name) {
  constexpr std::string_view kPrefix = "dsda-doom-";
  if (!strs::HasPrefix(name, kPrefix)) return "";
  const std::string_view rest = name.substr(kPrefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return "";
  return std::string(rest.substr(0, dash));
}

Result<Asset> Engine::AssetFor(const Release& release, const platform::Platform& platform) const {
  const auto* sets = tokensFor(platform);
  if (sets == nullptr) return Errorf("dsda: no asset selector for %s/%s", platform.OS, platform.Arch);
  std::vector<std::string> names;
  for (const auto& a : release.Assets) names.push_back(a.Name);
  const int i = common::MatchAsset(names, *sets);
  if (i < 0) return Errorf("dsda: no asset for %s/%s in release %s", platform.OS, platform.Arch, release.Version);
  return release.Assets[i];
}

Result<InstallRecord> Engine::Install(const sys::Context& ctx, const Asset& asset, const std::string& dest) {
  const Kind kind = kindOf(asset.Name);
  if (kind == Kind::kUnknown) return Errorf("%s: unsupported archive type %s", kErrContext, asset.Name);
  auto data = common::Fetch(ctx, *http_, asset.URL, kErrContext);
  if (!data) return data.error();
  if (Error e = common::VerifyDigest(*data, asset.Digest)) return Errorf("%s: %s: %w", kErrContext, asset.Name, e);

  if (Error e = fs_->MkdirAll(dest, 0755)) return e;
  if (Error e =
          kind == Kind::kZip ? archive::UnzipBytes(*fs_, *data, dest, true) : archive::UntarXZ(*fs_, *data, dest)) {
    return e;
  }
  if (Error e = archive::FlattenSingleSubdir(*fs_, dest)) return Errorf("%s: flatten: %w", kErrContext, e);
  return InstallRecord{versionFromAssetName(asset.Name), dest};
}

Result<std::vector<Release>> Engine::ListReleases(const sys::Context& ctx) {
  auto addrs = upstream::Load(*env_);
  if (!addrs) return addrs.error();
  return github::List(ctx, *http_, addrs->github_api, kOwner, kRepo);
}

}  // namespace gorvik::engines::dsda
