/*
 * Turns the configuration into TOML text and back, and guards changes to the stored file. Load
 * decodes the file and then fills in or drops a few values; Save encodes a copy and replaces the
 * file; Update chains Load, the caller's change and Save under one lock. Decode and Encode must
 * name the same keys, since a key known to only one of them does not survive a round trip. Keys
 * ignored on reading are not held in Config, so the next save leaves them out.
 */
#include "client/internal/config/config.h"

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/fsutil/record.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::config {

const std::string& DefaultServerURL() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and does not depend on the initialization order of other globals.
  static const std::string url = GORVIK_DEFAULT_SERVER_URL;
  return url;
}

const std::string& FormerManifestURL() {
  static const std::string url = GORVIK_FORMER_MANIFEST_URL;
  return url;
}

Config Defaults() {
  Config c;
  c.schema_version = kSchemaVersion;
  c.default_profile = "default";
  return c;
}

namespace {

// Keys not listed here are ignored, so a file written by a newer build of the
// same schema still loads.
Error Decode(const toml::table& t, Config* c) {
  using namespace tomlx;
  // All getters run; the first error (in key order) is the one reported.
  for (const Error& e : {
           // The getters write straight into c, so after an error it may be partly filled; Load's
           // decoder then returns the error and discards it.
           GetInt(t, "schema_version", &c->schema_version),
           GetStrings(t, "default_engines", &c->default_engines),
           GetString(t, "default_profile", &c->default_profile),
           GetString(t, "default_iwad", &c->default_iwad),
           GetBool(t, "show_session_diff", &c->show_session_diff),
           GetString(t, "server_url", &c->server_url),
           GetString(t, "update_url", &c->update_url),
           GetBool(t, "startup_update_check", &c->startup_update_check),
           GetStrings(t, "trusted_download_hosts", &c->trusted_download_hosts),
           GetString(t, "statusbar_default", &c->statusbar_default),
           GetStringMap(t, "status_bar_by_iwad", &c->status_bar_by_iwad),
           GetStringMap(t, "status_bar_by_engine", &c->status_bar_by_engine),
           GetString(t, "update_username", &c->update_username),
           GetString(t, "account_username", &c->account_username),
           GetString(t, "account_token", &c->account_token),
       }) {
    if (!e.ok()) return e;
  }
  return Error();
}

void StringKey(tomlx::Writer& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.String(key, v);
}
void ListKey(tomlx::Writer& w, std::string_view key, const std::vector<std::string>& v) {
  if (!v.empty()) w.Strings(key, v);
}
// Tests for presence, not truth: a stored false is written, and only an unset value is left out.
void BoolKey(tomlx::Writer& w, std::string_view key, const std::optional<bool>& v) {
  if (v) w.Bool(key, *v);
}
void MapTable(tomlx::Writer& w, const std::string& key, const std::map<std::string, std::string>& m) {
  // Returning early avoids a bare table header for an empty map.
  if (m.empty()) return;
  w.Table({key});
  for (const auto& [k, v] : m) w.String(k, v);
}

}  // namespace

std::string Encode(const Config& c) {
  tomlx::Writer w;
  w.Int("schema_version", c.schema_version);
  ListKey(w, "default_engines", c.default_engines);
  StringKey(w, "default_profile", c.default_profile);
  StringKey(w, "default_iwad", c.default_iwad);
  BoolKey(w, "show_session_diff", c.show_session_diff);
  StringKey(w, "server_url", c.server_url);
  StringKey(w, "update_url", c.update_url);
  BoolKey(w, "startup_update_check", c.startup_update_check);
  ListKey(w, "trusted_download_hosts", c.trusted_download_hosts);
  StringKey(w, "statusbar_default", c.statusbar_default);
  StringKey(w, "update_username", c.update_username);
  StringKey(w, "account_username", c.account_username);
  StringKey(w, "account_token", c.account_token);
  // Tables last: a key after a [table] header would belong to that table.
  MapTable(w, "status_bar_by_iwad", c.status_bar_by_iwad);
  MapTable(w, "status_bar_by_engine", c.status_bar_by_engine);
  return w.str();
}

Result<Config> Load(sys::FS& fs, const std::string& path) {
  auto got =
      fsutil::LoadRecord<Config>(fs, path, "config.Load", kSchemaVersion, [](const toml::table& t) -> Result<Config> {
        Config c;
        if (Error e = Decode(t, &c); !e.ok()) return e;
        return c;
      });
  if (!got.ok()) {
    // Only a missing file counts as a fresh start. Any other failure is passed on, which also
    // keeps Update from saving defaults over a file it could not read.
    if (sys::IsNotExist(got.error())) return Defaults();
    return got.error();
  }
  Config c = std::move(*got);
  // A file with version 0 or no version at all is taken as the current schema.
  if (c.schema_version == 0) c.schema_version = kSchemaVersion;
  if (c.default_profile.empty()) c.default_profile = "default";
  // Clearing the old default lets ManifestURL derive the address from the server again. The
  // comparison is exact and the change is in memory, reaching the file with the next save.
  if (c.update_url == FormerManifestURL()) c.update_url.clear();
  return c;
}

Error Save(sys::FS& fs, const std::string& path, const Config& cfg) {
  if (Error e = fs.MkdirAll(sys::filepath::Dir(path), 0755); !e.ok()) return e;
  // The version is filled in on a copy, so the caller's cfg keeps its 0.
  Config c = cfg;
  if (c.schema_version == 0) c.schema_version = kSchemaVersion;
  return fsutil::WriteFileAtomic(fs, path, Encode(c), 0600);
}

Error Update(sys::FS& fs, const std::string& path, const std::function<Error(Config&)>& change) {
  return fsutil::WithDirLock(fs, sys::filepath::Dir(path), [&]() -> Error {
    // Reading inside the lock matters: if two processes both loaded first, the second save would
    // undo the first one's change. With no file yet, change starts from Defaults() and the save
    // creates the file.
    auto cfg = Load(fs, path);
    if (!cfg.ok()) return cfg.error();
    if (Error e = change(*cfg); !e.ok()) return e;
    return Save(fs, path, *cfg);
  });
}

}  // namespace gorvik::config
