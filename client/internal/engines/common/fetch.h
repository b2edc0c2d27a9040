// Downloading a release asset whole into memory, and checking it against the
// checksum the release feed publishes.
#pragma once

#include <string>
#include <string_view>

#include "client/internal/sys/context.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"

namespace gorvik::engines::common {

// GETs url and returns the whole body. Only https addresses (plain http
// only to this machine) are fetched, also after redirects. Errors start with
// errctx: "<errctx>: <reason>" for a refused address, a transport or read
// error, "<errctx>: HTTP <status>" for a status outside 200-299. While bytes
// arrive a progress line is drawn on standard error when it is a terminal,
// and cleared afterwards.
Result<std::string> Fetch(const sys::Context& ctx, sys::HTTPClient& http, std::string_view url,
                          std::string_view errctx);

// The SHA-256 (64 lower-case hex digits) a feed digest names, or "" for an
// empty digest. Anything but "sha256:" and 64 hex digits is an error, so an
// unreadable checksum never passes as "none given".
Result<std::string> ExpectedSha256(std::string_view digest);

// Checks data against a feed digest; an empty digest passes. A mismatch
// reads "checksum mismatch: the release lists sha256:<x>, the download has
// sha256:<y>".
Error VerifyDigest(std::string_view data, std::string_view digest);

// The mismatch error for two hex digests.
Error digestMismatch(std::string_view want, std::string_view got);

}  // namespace gorvik::engines::common
