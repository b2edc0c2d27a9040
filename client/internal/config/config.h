// The global configuration file ("config.toml"): default engines, profile
// and IWAD, the server to talk to, trusted download hosts, default status
// bars and login names. Loaded afresh by each command; components that change
// it load, change and save it in one go.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::config {

// The schema version this build reads and writes.
inline constexpr long long kSchemaVersion = 1;

// Build-time settings: the maker's server (an https origin without a
// trailing "/", or empty in a build without one) and the release-manifest
// URL older builds wrote as default.
const std::string& DefaultServerURL();
const std::string& FormerManifestURL();

// Fields in the file's key order; every key but schema_version is left out
// of the file when empty.
struct Config {
  long long schema_version = 0;
  std::vector<std::string> default_engines;  // "id" or "id@version", in order of preference
  std::string default_profile;
  std::string default_iwad;
  std::optional<bool> show_session_diff;  // absent: shown
  std::string server_url;
  std::string update_url;                    // overrides the manifest URL derived from server_url
  std::optional<bool> startup_update_check;  // absent: on
  std::vector<std::string> trusted_download_hosts;
  std::string statusbar_default;
  std::map<std::string, std::string> status_bar_by_iwad;    // IWAD name -> status-bar file
  std::map<std::string, std::string> status_bar_by_engine;  // engine id -> status-bar file
  std::string update_username;
  std::string account_username;
  std::string account_token;  // read only as a fallback from older files; never written by us

  // The value of a key the config command knows ("" for any other key);
  // lists are joined with ",".
  std::string Get(std::string_view key) const;
  // Sets a key the config command knows, in memory; list keys take a comma
  // list. Any other key fails with "config.Set: unknown key %q".
  Error Set(std::string_view key, std::string_view value);

  // Sets the default status bar for an IWAD name / engine id as given; an
  // empty file removes the entry.
  void SetStatusBarForIWAD(const std::string& name, const std::string& file);
  void SetStatusBarForEngine(const std::string& engine, const std::string& file);

  // The default engines exactly as stored (possibly empty).
  std::vector<std::string> EnginePriority() const;

  // Server addresses, all from server_url less one trailing "/" (the
  // built-in default server when that leaves nothing; "" for every address
  // when there is no default either). The default is never stored.
  std::string ServerBase() const;
  std::string APIURL(std::string_view path) const;  // base + path
  std::string ManifestURL() const;                  // update_url when set, else base + "/releases/gorvik-manifest.json"
  std::string WADsURL() const;                      // base + "/api/v1/wads"

  bool operator==(const Config&) const = default;
};

// The configuration with the defaults filled in, as Load gives when there is
// no file.
Config Defaults();

// Reads the file at path. A missing file gives Defaults() and writes nothing;
// an unreadable, damaged or too-new file is an error and is left alone.
Result<Config> Load(sys::FS& fs, const std::string& path);

// Replaces the file at path atomically with mode 0600, creating its
// directory.
Error Save(sys::FS& fs, const std::string& path, const Config& cfg);

// Loads the file afresh, lets change edit it and saves it, holding the lock
// of the file's directory (fsutil::WithDirLock) throughout, so that writers
// in other processes wait and no update is lost. change must be quick (no
// prompts, downloads or copies under the lock). An error from change is
// returned unchanged and nothing is saved.
Error Update(sys::FS& fs, const std::string& path, const std::function<Error(Config&)>& change);

// The TOML text Save writes.
std::string Encode(const Config& cfg);

// A comma list: pieces between commas, trimmed, empty ones dropped; a blank
// value gives the empty list.
std::vector<std::string> SplitCSV(std::string_view value);

}  // namespace gorvik::config
