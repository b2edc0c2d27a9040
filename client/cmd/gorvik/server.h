// What the commands that talk to gorvik's server share: the credential
// store, the server's base address, and the client that answers a Basic
// challenge in front of the server.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "client/cmd/gorvik/deps.h"
#include "client/internal/httpauth/httpauth.h"

namespace gorvik::cmd {

// The credential store of this platform, made at the first call and kept
// for the run (main flow only).
httpauth::ConfigStore& CredStore(Deps& d);

// The server's base address, or the error naming the fix when none is set.
Result<std::string> ServerBase(const config::Config& cfg);
// The error of a command that needs the server when none is configured.
Error NoServerError();

// An authenticating client for the server at base, prompting on out.
struct ServerClient {
  httpauth::ConsolePrompter prompter;
  httpauth::Client client;
  ServerClient(Deps& d, const std::string& server_url, std::ostream& out);
};

// The built-in release-signing public key (base64; empty in a build
// without one).
const std::string& ManifestPublicKey();

// Server text made safe to print: control characters removed.
std::string Printable(std::string_view s);

}  // namespace gorvik::cmd
