// The three per-user base directories and every name derived from them.
#pragma once

#include <string>

#include "client/internal/sys/clock.h"
#include "shared/base/result.h"

namespace gorvik::platform {

struct Paths {
  std::string data;
  std::string config;
  std::string cache;

  std::string EnginesDir() const;
  std::string EngineDir(const std::string& id) const;
  std::string EngineVersionDir(const std::string& id, const std::string& version) const;
  std::string IWADsDir() const;
  std::string StateFile() const;
  std::string WADsDataDir() const;
  std::string WADDataDir(const std::string& name) const;
  std::string StatusBarsDir() const;
  std::string StatusBarFile(const std::string& file) const;
  std::string ConfigFile() const;
  std::string ProfilesDir() const;
  std::string ProfileFile(const std::string& name) const;
  std::string WADsDir() const;
  std::string WADFile(const std::string& name) const;
  std::string SessionsDir() const;
  std::string SessionFile(const std::string& id) const;
  std::string DownloadsDir() const;
  std::string DerivedDir() const;
  std::string RecommendedCacheFile() const;
};

// Computes the base directories from the environment (host rules).
Result<Paths> NewPaths(const sys::Env& env);

struct Platform {
  std::string os;
  std::string arch;
  // "os/arch"
  std::string String() const { return os + "/" + arch; }
};

// The platform this build runs on.
Platform Detect();

// The editor to open a file in when the environment names none: "notepad"
// on Windows, "vi" elsewhere.
std::string DefaultEditor();

// The user's Documents folder as the shell knows it (Windows), or "" where
// the host has none.
std::string DocumentsFolder();

// The host display resolution ("WxH"), or an error where no probe exists.
Result<std::string> NativeResolution();

}  // namespace gorvik::platform
