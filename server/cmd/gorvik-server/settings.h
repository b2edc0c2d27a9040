// Where the server keeps its files and what it runs with: flags first, then
// the configuration file "gorvik-server.toml" in the data directory, then
// the defaults (loopback address, SQLite file in the data directory).
#pragma once

#include <string>
#include <vector>

#include "server/cmd/gorvik-server/args.h"
#include "server/http/server.h"
#include "shared/base/result.h"

namespace gorvik::server::cmd {

struct Settings {
  std::string data_dir;
  std::string database;  // SQLite path or postgres:// URL
  std::string listen = "127.0.0.1:8080";
  std::string tls_cert;
  std::string tls_key;
  bool trust_forwarded_for = false;
  std::vector<std::string> idgames_mirrors;
  // The HTTP layer's limits: the defaults, or the configuration file's
  // [http] table (timeouts in seconds, fractions allowed). Behind a proxy
  // (trust_forwarded_for) the per-address connection limit is off unless set.
  http::Limits http;

  std::string ReleasesDir() const { return data_dir + "/releases"; }
  std::string SigningKeyFile() const { return data_dir + "/release-signing.key"; }
  std::string ConfigFile() const { return data_dir + "/gorvik-server.toml"; }
};

// The default data directory: $XDG_DATA_HOME/gorvik-server, else
// ~/.local/share/gorvik-server.
std::string DefaultDataDir();

Result<Settings> Resolve(const Args& args);

}  // namespace gorvik::server::cmd
