// Checking a download against the checksum a release feed publishes for it
// ("sha256:<64 hex digits>").
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "client/internal/download/fetch.h"
#include "shared/base/result.h"

namespace gorvik::download {

// The SHA-256 (64 lower-case hex digits) a feed digest names, or "" for an
// empty digest. Anything but "sha256:" and 64 hex digits is an error, so an
// unreadable checksum never passes as "none given".
Result<std::string> ExpectedSha256(std::string_view digest);

// "checksum mismatch: the release lists sha256:<want>, the download has
// sha256:<got>".
Error DigestMismatch(std::string_view want, std::string_view got);

// A FileOptions::verify that refuses a download whose SHA-256 is not want
// (64 lower-case hex digits), with "<name>: <mismatch>"; "" accepts all.
std::function<Error(const FetchedFile&)> VerifySha256(std::string want, std::string name);

}  // namespace gorvik::download
