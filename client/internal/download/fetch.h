// Downloading to a file: the body streams into a temporary file beside the
// destination and is renamed into place only when it is complete and has
// passed the caller's check, so the destination never holds a partial,
// empty or rejected download, and nothing is held whole in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"

namespace gorvik::download {

// A download that arrived whole.
struct FetchedFile {
  std::string path;    // where it lies now
  std::string sha256;  // 64 lower-case hexadecimal digits, of the bytes stored
  std::int64_t size = 0;
};

struct FileOptions {
  // The largest body accepted; zero means no cap.
  std::int64_t max_bytes = 0;
  // Fails the download when the server answers with an HTML page (by
  // Content-Type or by the body's first bytes) where a file was expected.
  bool refuse_html = false;
  // Runs on the complete temporary file before it is renamed into place;
  // an error it returns removes the file and is returned as it is.
  std::function<Error(const FetchedFile&)> verify;
  // Sent with the request (a descriptive User-Agent, for instance).
  sys::Headers headers;
  // An interrupted download (a network failure, a cancelled request, a
  // killed process) keeps what it received: the bytes in "<dest>.part", the
  // address, the server's ETag and Last-Modified and the count received in
  // "<dest>.part.json" beside it. The next fetch of the same address to the
  // same dest asks only for the rest (Range, with If-Range naming the
  // validator) and appends it; the kept bytes are hashed again from the
  // file while the rest arrives. An answer of 200 (no ranges, or the file
  // changed) starts over. A refused answer (a web page, too large, failed
  // verify, an error status other than a server's passing trouble), an
  // answer without ETag or Last-Modified and a file that cannot be read back
  // keep nothing.
  bool resume = false;
};

// Carried by the error of an answer that was an HTML page (refuse_html).
inline constexpr Sentinel kErrHTMLAnswer{"the server answered with a web page instead of the file"};

// GETs url into dest. Only https addresses (plain http only to this
// machine) are fetched, also after redirects. An error names its cause and
// the caller adds what it was fetching; a status outside 200-299 reads
// "HTTP <n>"; a body over max_bytes carries sys::kErrBodyTooLarge. An address in an
// error never shows the user name or password written into it.
// While bytes arrive a progress line is drawn on standard error when it is
// a terminal. The directory of dest must exist.
Result<FetchedFile> FetchToFile(const sys::Context& ctx, sys::FS& fs, sys::HTTPClient& http, std::string_view url,
                                const std::string& dest, const FileOptions& opts = {});

// Whether the first bytes of a body look like an HTML page.
bool LooksLikeHTML(std::string_view head);

}  // namespace gorvik::download
