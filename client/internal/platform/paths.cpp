#include "client/internal/platform/paths.h"

#include "client/internal/sys/filepath.h"

namespace gorvik::platform {

using sys::filepath::Join;

std::string Paths::EnginesDir() const { return Join(Data, "engines"); }
std::string Paths::EngineDir(const std::string& id) const { return Join(Data, "engines", id); }
std::string Paths::EngineVersionDir(const std::string& id, const std::string& v) const {
  return Join(Data, "engines", id, v);
}
std::string Paths::IWADsDir() const { return Join(Data, "iwads"); }
std::string Paths::StateFile() const { return Join(Data, "state.json"); }
std::string Paths::WADsDataDir() const { return Join(Data, "wads"); }
std::string Paths::WADDataDir(const std::string& name) const { return Join(Data, "wads", name); }
std::string Paths::StatusBarsDir() const { return Join(Data, "statusbars"); }
std::string Paths::StatusBarFile(const std::string& file) const { return Join(Data, "statusbars", file); }
std::string Paths::ConfigFile() const { return Join(Config, "config.toml"); }
std::string Paths::ProfilesDir() const { return Join(Config, "profiles"); }
std::string Paths::ProfileFile(const std::string& name) const { return Join(Config, "profiles", name + ".toml"); }
std::string Paths::WADsDir() const { return Join(Config, "wads"); }
std::string Paths::WADFile(const std::string& name) const { return Join(Config, "wads", name + ".toml"); }
std::string Paths::SessionsDir() const { return Join(Config, "sessions"); }
std::string Paths::SessionFile(const std::string& id) const { return Join(Config, "sessions", id + ".toml"); }
std::string Paths::DownloadsDir() const { return Join(Cache, "downloads"); }
std::string Paths::DerivedDir() const { return Join(Cache, "derived"); }
std::string Paths::RecommendedCacheFile() const { return Join(Cache, "recommended.json"); }

}  // namespace gorvik::platform
