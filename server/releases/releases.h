// Signed releases: the Ed25519 signing key (libsodium) and publishing a
// release into the releases directory the server serves: the archives under
// "<version>/", the manifest "gorvik-manifest.json" and its ".sig".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/base/result.h"
#include "shared/manifest/manifest.h"

namespace gorvik::server::releases {

inline constexpr const char* kManifestName = "gorvik-manifest.json";

// Makes a new key pair and writes the private key (base64 of libsodium's
// 64-byte secret key) to key_path with mode 0600; refuses to replace an
// existing file. Returns the public key in base64, as the client's build
// setting takes it.
Result<std::string> Keygen(const std::string& key_path);

// The public key (base64) of the private key file.
Result<std::string> PublicKey(const std::string& key_path);

struct Input {
  std::string platform;  // "windows-amd64", "linux-amd64", ...
  std::string archive;   // path of the build archive
};

// Parses "<platform>=<archive>".
Result<Input> ParseInput(std::string_view arg);

// Copies the archives to <releases_dir>/<version>/, writes and signs the
// manifest (sha256 and size of each archive) and replaces the published one.
// Refuses a version that is not newer than the published manifest's.
// released_at is written as given (RFC 3339).
Result<manifest::Manifest> Publish(const std::string& releases_dir, const std::string& key_path,
                                   const std::string& version, const std::vector<Input>& inputs,
                                   const std::string& released_at);

}  // namespace gorvik::server::releases
