// The DSDA-Doom adapter: where its binary and configuration live, how a
// resolved profile becomes its "dsda-doom.cfg" and HUD lump, its argument
// vector, its configuration syntax, and where its save games go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/internal/engines/engine.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::engines::dsda {

inline constexpr std::string_view kID = "dsda-doom";
inline constexpr std::string_view kDisplayName = "DSDA-Doom";
inline constexpr std::string_view kConfigName = "dsda-doom.cfg";
inline constexpr std::string_view kHUDName = "gorvik.hud";

class Engine : public engines::Engine,
               public engines::SaveMigrationPlanner,
               public engines::ConfigLayering,
               public engines::VersionReporter,
               public engines::MapSupport,
               public engines::PlayerConfigLocator {
 public:
  // http and fs serve the install side; fs and env locate the save root on
  // hosts other than Windows. host is the operating system the engine runs
  // on. All must outlive the adapter.
  Engine(sys::HTTPClient& http, sys::FS& fs, const sys::Env& env, platform::Platform host = platform::Detect());
  // An adapter that renders, reads and launches but neither lists releases
  // nor installs (those fail): it needs no network client.
  Engine(sys::FS& fs, const sys::Env& env, platform::Platform host = platform::Detect());

  std::string DisplayName() const override;
  std::string ID() const override;

  Result<Asset> AssetFor(const Release& release, const platform::Platform& platform) const override;
  Result<InstallRecord> Install(const sys::Context& ctx, const Asset& asset, const std::string& dest) override;
  Result<std::vector<Release>> ListReleases(const sys::Context& ctx) override;

  std::string BinaryPath(const InstallRecord& rec) const override;
  Result<std::vector<std::string>> BuildArgs(const LaunchRequest& req) const override;
  std::string ConfigPath(const InstallRecord& rec) const override;
  Result<std::vector<configdiff::Entry>> DiffConfig(std::string_view before, std::string_view after) const override;
  Result<std::vector<ConfigFile>> RenderConfig(const profiles::Profile& profile) const override;
  Result<std::vector<ConfigFile>> RenderConfigFor(const profiles::Profile& profile,
                                                  std::string_view version) const override;
  Error ValidateOverride(std::string_view raw) const override;

  // Path of the HUD lump of an install.
  std::string HUDPath(const InstallRecord& rec) const;

  SaveMigration PlanSaveMigration(const SaveDirInputs& in) const override;
  Result<std::string> LayOver(std::string_view previous, std::string_view rendered) const override;
  // It writes back only the settings it knows.
  bool DropsUnknownSettings() const override { return true; }
  std::string ProfileSettingOf(std::string_view key) const override;
  // Windows: beside the binary; elsewhere "~/.dsda-doom" before 0.28, from
  // 0.28 on that directory when it exists, else the data directory.
  std::string PlayerConfigPath(const std::string& binary, std::string_view version) const override;
  std::optional<ProfileValue> ProfileValueOf(std::string_view key, std::string_view value) const override;
  std::string OverrideLine(std::string_view key, std::string_view value) const override;

  // UDMF maps run from 0.29 on, in the "zdoom" and "dsda" namespaces.
  Error CheckUDMF(std::string_view ns, std::string_view version) const override;

  // "-v", which prints "dsda-doom v0.25.6 (https://…)" and exits.
  std::vector<std::string> VersionArgs() const override;
  std::string VersionFromOutput(std::string_view output) const override;

 private:
  sys::HTTPClient* http_ = nullptr;
  sys::FS* fs_;
  const sys::Env* env_;
  platform::Platform host_;
};

}  // namespace gorvik::engines::dsda
