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
// Refuses a version that is not newer than the published manifest's, and
// archives no client could install: anything but a regular file (a link, a
// FIFO or a device included), a file name the server would not serve or the
// client not take (see ArchiveName), two platforms with one file name.
// Nothing is left behind when it fails. released_at and expires are written
// as given (RFC 3339).
Result<manifest::Manifest> Publish(const std::string& releases_dir, const std::string& key_path,
                                   const std::string& version, const std::vector<Input>& inputs,
                                   const std::string& released_at, const std::string& expires);

// Signs the published manifest again with a new expiry (RFC 3339), so that
// clients keep taking it while no newer release is out. Refuses a manifest
// that the key did not sign.
Result<manifest::Manifest> Refresh(const std::string& releases_dir, const std::string& key_path,
                                   const std::string& expires);

// The file name an archive is published under: its own, when the server
// serves it and the client downloads and unpacks it (1 to 128 of A-Z, a-z,
// 0-9, ".", "-", "_", "+", starting with a letter or digit, ending in .zip,
// .tar.gz or .tgz).
Result<std::string> ArchiveName(const std::string& archive_path);

}  // namespace gorvik::server::releases
