// The real HTTP client (libcurl) behind sys::HTTPClient. libcurl is opened
// at the first request; when it cannot be, that request fails with the
// reason (see curl_api.h).
//
// Redirects are followed here, not by libcurl, so that credentials
// (Authorization, X-Gorvik-Token, Cookie) are sent only to the host the
// request was addressed to: a hop to another host, or from https down to
// http, goes without them. Certificates are always verified.
//
// Every request has a connect timeout and an idle timeout (nothing received
// for that long ends it), and a transfer slower than a minimum rate for a
// while is ended too; the request's own timeouts replace the client's.
// A request's max_body_bytes caps the body it accepts, by the declared
// length before any of it is read and by counting while it arrives. Errors
// never show a user name or password written into an address.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/internal/sys/http.h"

namespace gorvik::httpclient {

struct Options {
  // A PEM bundle of trusted certificates used instead of the system's
  // (tests point this at their own certificate); empty: the system store.
  std::string ca_file;
  // Sent unless the request sets its own User-Agent (see UserAgent in
  // rules.h for the program's "gorvik/<version>").
  std::string user_agent = "gorvik";
  // Redirects followed before a request fails.
  int max_redirects = 10;
  // Zero picks kDefaultConnectTimeout / kDefaultIdleTimeout (rules.h).
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds idle_timeout{0};
  // A transfer that receives fewer than min_rate bytes a second for
  // min_rate_window (whole seconds) is ended: a server trickling a byte now
  // and then never trips the idle timeout. Zero picks kDefaultMinRate /
  // kDefaultMinRateWindow (rules.h).
  std::int64_t min_rate = 0;
  std::chrono::seconds min_rate_window{0};
};

// Safe for concurrent Do calls: each call has its own transfer handle.
class Client : public sys::HTTPClient {
 public:
  explicit Client(Options opts = {});
  // Errors read like `Get "<url>": <reason>` ("Post", "Put", ... by method);
  // cancellation and deadlines carry errs::kCanceled / kDeadlineExceeded.
  // Any status is a response, not an error. Bodies of non-2xx responses are
  // kept up to 1 MiB (or the request's cap when lower); the rest is not read.
  // Timeouts and the body cap carry sys::kErrTimedOut / kErrBodyTooLarge
  // and name the host.
  Result<sys::HTTPResponse> Do(const sys::HTTPRequest& req) override;

 private:
  Options opts_;
};

std::unique_ptr<sys::HTTPClient> New(Options opts = {});

}  // namespace gorvik::httpclient
