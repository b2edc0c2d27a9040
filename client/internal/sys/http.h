// The HTTP seam. The real client (libcurl) lives in the http component; tests
// use loopback servers or a fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/internal/sys/context.h"
#include "shared/base/result.h"

namespace gorvik::sys {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Carried by the error of a request that could not connect in time, or that
// received nothing for longer than its idle timeout.
inline constexpr Sentinel kErrTimedOut{"request timed out"};
// Carried by the error of a response whose body is longer than the
// request's max_body_bytes.
inline constexpr Sentinel kErrBodyTooLarge{"response body too large"};

struct HTTPResponse {
  int status = 0;
  Headers headers;  // names in lower case
  std::string body;
  std::string url;  // the final URL after redirects
  // The first header of that name (case-insensitive), or "".
  std::string Header(std::string_view name) const;
};

struct HTTPRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  Context ctx;
  // Per-request deadline; zero means none beyond the context's.
  std::chrono::milliseconds timeout{0};
  // The longest wait for a connection, and the longest time without a
  // received byte before the request fails; zero picks the client's default.
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds idle_timeout{0};
  // The largest body accepted (kept or streamed); a longer one fails the
  // request. Zero means no cap.
  std::int64_t max_body_bytes = 0;
  bool follow_redirects = true;
  // The body holds a secret (a password). Like a credential header, this
  // keeps the request from following a redirect to another origin (or from
  // https down to http): it fails instead.
  bool secret_body = false;
  // When set, a 2xx response body is streamed here instead of being kept in
  // HTTPResponse::body; an error it returns aborts the transfer.
  std::function<Error(std::string_view chunk)> body_sink;
  // When set, called once with the status and headers of the final answer
  // (not of a redirect being followed), before any of its body reaches
  // body_sink; an error it returns aborts the transfer with that error.
  std::function<Error(const HTTPResponse& head)> on_head;
  // Called as bytes arrive: bytes so far and total (-1 when unknown).
  std::function<void(std::int64_t received, std::int64_t total)> progress;
  // When set, called with the absolute address before a redirect is
  // followed; an error it returns stops the request with that error.
  std::function<Error(const std::string& next_url)> check_redirect;
};

// The status line as servers write it: "502 Bad Gateway" ("599" for a code
// without a known reason).
std::string StatusLine(int status);

class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  virtual Result<HTTPResponse> Do(const HTTPRequest& req) = 0;
};

}  // namespace gorvik::sys
