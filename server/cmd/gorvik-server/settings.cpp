#include "server/cmd/gorvik-server/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/fetch/fetch.h"
#include "shared/base/format.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::server::cmd {

std::string DefaultDataDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/gorvik-server";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/gorvik-server";
  return "gorvik-server-data";
}

Result<Settings> Resolve(const Args& args) {
  Settings s;
  s.data_dir = args.Get("data", DefaultDataDir());
  std::error_code ec;
  if (std::filesystem::exists(s.ConfigFile(), ec)) {
    std::ifstream in(s.ConfigFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = tomlx::Parse(text.str());
    if (!doc.ok()) return Errorf("read %s: %w", s.ConfigFile(), doc.error());
    std::optional<bool> trust;
    for (Error e : {tomlx::GetString(*doc, "database", &s.database), tomlx::GetString(*doc, "listen", &s.listen),
                    tomlx::GetString(*doc, "tls_cert", &s.tls_cert), tomlx::GetString(*doc, "tls_key", &s.tls_key),
                    tomlx::GetBool(*doc, "trust_forwarded_for", &trust),
                    tomlx::GetStrings(*doc, "idgames_mirrors", &s.idgames_mirrors)}) {
      if (!e.ok()) return Errorf("read %s: %w", s.ConfigFile(), e);
    }
    s.trust_forwarded_for = trust.value_or(false);
  }
  s.database = args.Get("database", s.database);
  s.listen = args.Get("listen", s.listen);
  s.tls_cert = args.Get("tls-cert", s.tls_cert);
  s.tls_key = args.Get("tls-key", s.tls_key);
  if (args.Has("trust-forwarded-for")) s.trust_forwarded_for = true;
  if (args.Has("mirror")) s.idgames_mirrors = args.values.at("mirror");
  if (s.idgames_mirrors.empty()) s.idgames_mirrors = fetch::DefaultMirrors();
  if (s.database.empty()) s.database = s.data_dir + "/gorvik-server.db";
  if (s.tls_cert.empty() != s.tls_key.empty()) return Error::New("--tls-cert and --tls-key go together");
  return s;
}

}  // namespace gorvik::server::cmd
