/*
 * Builds the server's settings in layers. Resolve fixes the data directory first, since the
 * configuration file is looked up inside it, then reads that file over the built-in defaults and
 * lays the flags on top. Defaults that depend on other settings are filled in last, once both
 * sources have been read. ReadHTTPLimits handles the [http] table and reports back whether the
 * per-address limit was given, because the proxy rule at the end needs to know.
 */
#include "server/cmd/gorvik-server/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "server/fetch/fetch.h"
#include "shared/base/format.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::server::cmd {

std::string DefaultDataDir() {
  // A variable that is set but empty counts as unset. With neither variable usable, the result is
  // a path relative to the working directory.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/gorvik-server";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/gorvik-server";
  return "gorvik-server-data";
}

namespace {

// The [http] table of the configuration file.
Error ReadHTTPLimits(const toml::table& t, http::Limits* l, bool* per_address_set) {
  // Pairs a key with the field it fills. A key missing from the table leaves the field at its
  // default.
  struct Duration {
    const char* key;
    std::chrono::milliseconds* out;
  };
  for (const Duration& d :
       {Duration{"header_timeout", &l->header_timeout}, Duration{"keep_alive_timeout", &l->keep_alive_timeout},
        Duration{"body_timeout", &l->body_timeout}, Duration{"write_timeout", &l->write_timeout}}) {
    std::optional<double> seconds;
    if (Error e = tomlx::GetFloat(t, d.key, &seconds); !e.ok()) return e;
    if (!seconds) continue;
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too. The
    // conversion below drops fractions of a millisecond: 0.01 becomes 10 ms and 1.2345 becomes
    // 1234 ms.
    if (!(*seconds >= 0.01 && *seconds <= 3600)) return Errorf("%s must be 0.01 to 3600 seconds", d.key);
    *d.out = std::chrono::milliseconds(static_cast<long long>(*seconds * 1000));
  }
  // An integer setting with its inclusive range. The setter runs only after the range check, so
  // its narrowing casts cannot lose digits.
  struct Count {
    const char* key;
    long long min;
    long long max;
    std::function<void(long long)> set;
  };
  const Count counts[] = {
      {"max_connections", 1, 1 << 20, [&](long long v) { l->max_connections = static_cast<int>(v); }},
      {"max_connections_per_address", 0, 1 << 20,
       [&](long long v) {
         // Records that the value was given, even if it equals the default, so that Resolve does
         // not override it behind a proxy.
         l->max_connections_per_address = static_cast<int>(v);
         *per_address_set = true;
       }},
      {"workers", 1, 256, [&](long long v) { l->workers = static_cast<int>(v); }},
      {"queue", 1, 1 << 20, [&](long long v) { l->queue = static_cast<std::size_t>(v); }},
      {"hashing_workers", 1, 64, [&](long long v) { l->hashing_workers = static_cast<int>(v); }},
      {"hashing_queue", 1, 1 << 20, [&](long long v) { l->hashing_queue = static_cast<std::size_t>(v); }},
  };
  for (const Count& c : counts) {
    std::optional<long long> v;
    if (Error e = tomlx::GetInt(t, c.key, &v); !e.ok()) return e;
    if (!v) continue;
    if (*v < c.min || *v > c.max) return Errorf("%s must be %d to %d", c.key, c.min, c.max);
    c.set(*v);
  }
  return Error();
}

}  // namespace

// Errors from the configuration file carry its path; a missing file is no error.
Result<Settings> Resolve(const Args& args) {
  Settings s;
  bool per_address_set = false;
  s.data_dir = args.Get("data", DefaultDataDir());
  std::error_code ec;
  if (std::filesystem::exists(s.ConfigFile(), ec)) {
    std::ifstream in(s.ConfigFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = tomlx::Parse(text.str());
    if (!doc.ok()) return Errorf("read %s: %w", s.ConfigFile(), doc.error());
    std::optional<bool> trust;
    // All the getters run before the loop starts; the first failure in this order is the one
    // reported.
    for (Error e : {tomlx::GetString(*doc, "database", &s.database), tomlx::GetString(*doc, "listen", &s.listen),
                    tomlx::GetString(*doc, "tls_cert", &s.tls_cert), tomlx::GetString(*doc, "tls_key", &s.tls_key),
                    tomlx::GetBool(*doc, "trust_forwarded_for", &trust),
                    tomlx::GetStrings(*doc, "idgames_mirrors", &s.idgames_mirrors)}) {
      if (!e.ok()) return Errorf("read %s: %w", s.ConfigFile(), e);
    }
    s.trust_forwarded_for = trust.value_or(false);
    Error e = tomlx::InTable(*doc, "http",
                             [&](const toml::table& t) { return ReadHTTPLimits(t, &s.http, &per_address_set); });
    if (!e.ok()) return Errorf("read %s: %w", s.ConfigFile(), e);
  }
  // Each flag falls back to the value reached so far, so an absent flag keeps what the file or the
  // default gave.
  s.database = args.Get("database", s.database);
  s.listen = args.Get("listen", s.listen);
  s.tls_cert = args.Get("tls-cert", s.tls_cert);
  s.tls_key = args.Get("tls-key", s.tls_key);
  if (args.Has("trust-forwarded-for")) s.trust_forwarded_for = true;
  // Mirrors given as flags replace the configured list; the two are not merged.
  if (args.Has("mirror")) s.idgames_mirrors = args.values.at("mirror");
  if (s.idgames_mirrors.empty()) s.idgames_mirrors = fetch::DefaultMirrors();
  // Has to wait until here, since the path depends on data_dir and applies only if neither file
  // nor flag named a database.
  if (s.database.empty()) s.database = s.data_dir + "/gorvik-server.db";
  // Behind a proxy many clients share the proxy's address, so a per-address limit would throttle
  // them together. A limit set in the file is kept.
  if (s.trust_forwarded_for && !per_address_set) s.http.max_connections_per_address = 0;
  // Checked on the merged values, so the certificate may come from the file and the key from a
  // flag.
  if (s.tls_cert.empty() != s.tls_key.empty()) return Error::New("--tls-cert and --tls-key go together");
  return s;
}

}  // namespace gorvik::server::cmd
