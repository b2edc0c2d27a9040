// Identity, file locations and the argument vector.
#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "client/internal/sys/filepath.h"

namespace gorvik::engines::dsda {

namespace fp = sys::filepath;

Engine::Engine(sys::HTTPClient& http, sys::FS& fs, const sys::Env& env, platform::Platform host)
    : http_(&http), fs_(&fs), env_(&env), host_(std::move(host)) {}
// http_ keeps its null default here, which marks an adapter without a network client.
Engine::Engine(sys::FS& fs, const sys::Env& env, platform::Platform host)
    : fs_(&fs), env_(&env), host_(std::move(host)) {}

std::string Engine::DisplayName() const { return std::string(kDisplayName); }
std::string Engine::ID() const { return std::string(kID); }

// Only the record's directory is used, so a record with an empty version works too.
std::string Engine::BinaryPath(const InstallRecord& rec) const { return fp::Join(rec.dir, ExecutableName(kID)); }
std::string Engine::ConfigPath(const InstallRecord& rec) const { return fp::Join(rec.dir, kConfigName); }
std::string Engine::HUDPath(const InstallRecord& rec) const { return fp::Join(rec.dir, kHUDName); }

Result<std::vector<std::string>> Engine::BuildArgs(const LaunchRequest& req) const {
  std::vector<std::string> args = {"-iwad", req.iwad_path};
  if (!req.install_dir.empty()) {
    // Without an install directory there is no rendered configuration or HUD lump to point at, so
    // both options are left out.
    args.insert(args.end(), {"-config", fp::Join(req.install_dir, kConfigName)});
    // Passed only when the profile has stat totals, as an engine too old for the lump's components
    // refuses it and exits.
    if (!req.profile.hud.stat_totals.empty()) args.insert(args.end(), {"-hud", fp::Join(req.install_dir, kHUDName)});
  }
  if (!req.save_dir.empty()) args.insert(args.end(), {"-save", req.save_dir});
  // A version that saves no pistol-start setting takes it as an option.
  if (req.profile.gameplay.pistol_start.value_or(false) && PistolStartKey(req.version).empty()) {
    // An unset pistol_start counts as false and adds nothing.
    args.emplace_back("-pistolstart");
  }
  // The caller's own arguments come last, in the order given.
  args.insert(args.end(), req.extra_args.begin(), req.extra_args.end());
  return args;
}

std::vector<std::string> Engine::VersionArgs() const { return {"-v"}; }

std::string Engine::VersionFromOutput(std::string_view output) const {
  // The first line reads "dsda-doom v<version> (<address>)".
  const std::string_view line = output.substr(0, output.find('\n'));
  // "dsda-doom v0.25.6 (...)" leaves "0.25.6 (...)" after the prefix, and the cut at the first
  // space leaves "0.25.6".
  const std::string prefix = std::string(kID) + " v";
  const std::size_t at = line.find(prefix);
  if (at == std::string_view::npos) return "";
  std::string_view rest = line.substr(at + prefix.size());
  rest = rest.substr(0, rest.find_first_of(" \t\r("));
  // The digit check turns down text that merely starts alike: "dsda-doom version" would otherwise
  // give "ersion".
  if (rest.empty() || rest[0] < '0' || rest[0] > '9') return "";
  return std::string(rest);
}

}  // namespace gorvik::engines::dsda
