/*
 * Supplies commands with the configured server address, or a ready error when there is none, and
 * with a client that answers authentication challenges from one shared credential store.
 */
#include "client/cmd/gorvik/server.h"

#include "client/internal/wads/source/source.h"

namespace gorvik::cmd {

httpauth::ConfigStore& CredStore(Deps& d) {
  // Built from the first caller's Deps; later calls return this same store whatever Deps they
  // pass.
  static std::unique_ptr<httpauth::ConfigStore> store;
  if (!store) {
    store = std::make_unique<httpauth::ConfigStore>(*d.fs, d.paths.ConfigFile(),
                                                    httpauth::NewPlatformBackend(*d.fs, *d.env, d.paths.config, d.err));
  }
  return *store;
}

Error NoServerError() {
  return Error::New("no gorvik server is configured; set one with `gorvik config set server_url https://…`");
}

Result<std::string> ServerBase(const config::Config& cfg) {
  std::string base = cfg.ServerBase();
  if (base.empty()) return NoServerError();
  return base;
}

// The client keeps a pointer to this object's own prompter, so a copied or moved ServerClient
// would still point at the prompter of the old one.
ServerClient::ServerClient(Deps& d, const std::string& server_url, std::ostream& out) : prompter(*d.prompter, out) {
  client.inner = d.http;
  client.auth_origin = httpauth::OriginOf(server_url);
  client.store = &CredStore(d);
  client.prompter = &prompter;
  client.max_attempts = 1;
}

const std::string& ManifestPublicKey() {
  static const std::string key = GORVIK_MANIFEST_PUBKEY;
  return key;
}

std::string Printable(std::string_view s) { return wads::source::PrintableText(s); }

}  // namespace gorvik::cmd
