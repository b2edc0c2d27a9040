/*
 * Derives the names of the client's files and folders by joining fixed segments to one of three
 * base directories. Engines, IWADs, status bars and the state file hang below data, what is kept
 * as TOML below config, and downloads and other cached files below cache. The methods only build
 * strings from the fields that NewPaths filled; they create nothing and report no error.
 */
#include "client/internal/platform/paths.h"

#include "client/internal/sys/filepath.h"

namespace gorvik::platform {

using sys::filepath::Join;

std::string Paths::EnginesDir() const { return Join(data, "engines"); }
std::string Paths::EngineDir(const std::string& id) const { return Join(data, "engines", id); }
std::string Paths::EngineVersionDir(const std::string& id, const std::string& v) const {
  return Join(data, "engines", id, v);
}
std::string Paths::IWADsDir() const { return Join(data, "iwads"); }
std::string Paths::StateFile() const { return Join(data, "state.json"); }
std::string Paths::WADsDataDir() const { return Join(data, "wads"); }
// A folder per name below data, whereas WADFile gives a TOML file per name below config.
std::string Paths::WADDataDir(const std::string& name) const { return Join(data, "wads", name); }
std::string Paths::StatusBarsDir() const { return Join(data, "statusbars"); }
std::string Paths::StatusBarFile(const std::string& file) const { return Join(data, "statusbars", file); }
std::string Paths::ConfigFile() const { return Join(config, "config.toml"); }
std::string Paths::ProfilesDir() const { return Join(config, "profiles"); }
// The extension is added here, so name comes without it: "My Profile" gives "profiles/My
// Profile.toml".
std::string Paths::ProfileFile(const std::string& name) const { return Join(config, "profiles", name + ".toml"); }
std::string Paths::WADsDir() const { return Join(config, "wads"); }
std::string Paths::WADFile(const std::string& name) const { return Join(config, "wads", name + ".toml"); }
std::string Paths::SessionsDir() const { return Join(config, "sessions"); }
std::string Paths::SessionFile(const std::string& id) const { return Join(config, "sessions", id + ".toml"); }
std::string Paths::DownloadsDir() const { return Join(cache, "downloads"); }
std::string Paths::DerivedDir() const { return Join(cache, "derived"); }
std::string Paths::RecommendedCacheFile() const { return Join(cache, "recommended.json"); }

}  // namespace gorvik::platform
