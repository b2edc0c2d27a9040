// The GZDoom adapter: the run side of the "gzdoom" engine (paths, the
// portable ini file, the argument vector with console-variable settings,
// reading the ini back for the post-run diff, raw override checks) and its
// install side. GZDoom plans no save directories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/internal/engines/engine.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::engines::gzdoom {

inline constexpr std::string_view kID = "gzdoom";
inline constexpr std::string_view kDisplayName = "GZDoom";
// The binary's base name; the host's executable name comes from ExecutableName.
inline constexpr std::string_view kBinaryBase = "gzdoom";

// The argument vector for a launch: the IWAD, the ini beside the install,
// pistol start and autoaim as "+set" console variables, then ExtraArgs.
std::vector<std::string> ArgsFor(const LaunchRequest& req);

// The version an asset's file name carries: after "gzdoom-" (any case), up
// to "-macOS", "-windows" or "-linux" (tried in that order), with "-" made
// "."; "gzdoom-4-14-2-windows.zip" gives "4.14.2". "" for other names.
std::string VersionFromAssetName(std::string_view name);

class Engine : public engines::Engine, public engines::ConfigLayering, public engines::PlayerConfigLocator {
 public:
  // http and fs serve the install side (downloading and unpacking); both
  // must outlive the adapter. Without env the release feed is read from the
  // compiled-in GitHub address; with it, GORVIK_GITHUB_API applies.
  Engine(sys::HTTPClient& http, sys::FS& fs);
  Engine(sys::HTTPClient& http, sys::FS& fs, const sys::Env& env);
  // An adapter that renders, reads and launches but neither lists releases
  // nor installs (those fail): it needs no network client.
  explicit Engine(sys::FS& fs);

  std::string DisplayName() const override { return std::string(kDisplayName); }
  std::string ID() const override { return std::string(kID); }

  Result<Asset> AssetFor(const Release& release, const platform::Platform& platform) const override;
  Result<InstallRecord> Install(const sys::Context& ctx, const Asset& asset, const std::string& dest) override;
  Result<std::vector<Release>> ListReleases(const sys::Context& ctx) override;

  std::string BinaryPath(const InstallRecord& rec) const override;
  Result<std::vector<std::string>> BuildArgs(const LaunchRequest& req) const override;
  std::string ConfigPath(const InstallRecord& rec) const override;
  Result<std::vector<configdiff::Entry>> DiffConfig(std::string_view before, std::string_view after) const override;
  Result<std::vector<ConfigFile>> RenderConfig(const profiles::Profile& profile) const override;
  Error ValidateOverride(std::string_view raw) const override;

  Result<std::string> LayOver(std::string_view previous, std::string_view rendered) const override;
  std::vector<std::string> HandedKeys(std::string_view handed, std::string_view rendered) const override;
  // Linux: "~/.config/gzdoom/gzdoom.ini"; Windows: the portable ini beside
  // the binary, else the one under Documents (older versions: under
  // %APPDATA%, or beside the binary with the user's name); macOS: under
  // ~/Library/Preferences. "" without the environment.
  std::string PlayerConfigPath(const std::string& binary, std::string_view version) const override;
  std::optional<ProfileValue> ProfileValueOf(std::string_view key, std::string_view value) const override;
  std::string OverrideLine(std::string_view key, std::string_view value) const override;

 private:
  sys::HTTPClient* http_ = nullptr;
  sys::FS* fs_;
  const sys::Env* env_ = nullptr;
};

}  // namespace gorvik::engines::gzdoom
