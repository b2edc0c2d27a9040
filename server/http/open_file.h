// Opening a file a client named below a served directory, without following
// a symbolic link below it: a link placed there, to anywhere, is not served.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/http/message.h"
#include "shared/base/result.h"

namespace gorvik::server::http {

// Any file that cannot be served: missing, a link, not a regular file, or a
// name with an empty, "." or ".." segment.
inline constexpr Sentinel kErrNotServed{"not a regular file below the served directory"};

struct OpenedFile {
  File file;
  std::uint64_t size = 0;
};

// Opens dir/relative ("/"-separated segments) for reading: each directory
// below dir and the file itself are opened without following links, and the
// opened file must be a regular file (checked on the descriptor, so a swap
// after the check changes nothing). dir itself may be a link.
Result<OpenedFile> OpenBelow(const std::string& dir, std::string_view relative);

// The whole of an opened file of at most max bytes (as its size says).
Result<std::string> ReadWhole(const OpenedFile& f, std::uint64_t max);

}  // namespace gorvik::server::http
