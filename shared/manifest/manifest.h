// The release manifest: a small JSON document naming a release's version
// and, per platform, where its archive lies and the archive's SHA-256, with a
// detached Ed25519 signature over the document's exact bytes beside it.
// Shared by the client's self-update and the catalog server.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/result.h"

namespace gorvik::manifest {

// The newest manifest format this build reads.
inline constexpr long long kSchemaVersion = 1;

struct Artifact {
  std::string url{};                // relative to the manifest's own directory
  std::string sha256{};             // 64 lower-case hexadecimal digits
  std::optional<long long> size{};  // bytes, when the publisher states it

  bool operator==(const Artifact&) const = default;
};

struct Manifest {
  long long schema_version = 0;
  std::string version{};
  std::string released_at{};                    // shown as published, not parsed
  std::string expires{};                        // RFC 3339; empty when the manifest never expires
  std::map<std::string, Artifact> artifacts{};  // "linux-amd64", "windows-amd64", ...

  // The artifact of a platform key, matched exactly; nullptr when none.
  const Artifact* FindArtifact(std::string_view platform) const;
};

// Decodes a manifest. Unknown keys are ignored; a known key of the wrong
// type, a negative size or an "expires" that is not an RFC 3339 date-time
// with an offset fails with "manifest: parse manifest: ...". A schema newer
// than kSchemaVersion is refused.
Result<Manifest> ParseManifest(std::string_view body);

// Verifies the base64 Ed25519 signature (surrounding white space ignored) of
// body under the base64 public key. There is no "unchecked" mode: an empty
// key is an error, like a key that is not 32 bytes.
Error VerifyManifest(std::string_view body, std::string_view signature, std::string_view public_key);

// Checks a base64 public key: it decodes to exactly 32 bytes.
Error CheckPublicKey(std::string_view public_key);

// Fails with "manifest: manifest expired at %s" when the manifest has an
// expiry time at or before now.
Error CheckNotExpired(const Manifest& m, std::chrono::system_clock::time_point now);

// Parses an RFC 3339 date-time with "Z" or a numeric offset.
Result<std::chrono::system_clock::time_point> ParseTime(std::string_view text);

// The JSON text of a manifest, as a publisher writes it (keys of empty
// optional fields left out).
std::string Encode(const Manifest& m);

}  // namespace gorvik::manifest
