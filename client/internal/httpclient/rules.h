// The rules every HTTP client of the program follows, whatever transport it
// drives: which headers carry credentials and where they may go after a
// redirect, how a redirect changes the method, the default time limits,
// the User-Agent and the texts of the errors that name a host.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/internal/httpclient/client.h"
#include "client/internal/sys/http.h"
#include "client/internal/upstream/url.h"
#include "shared/base/error.h"
#include "shared/base/format.h"
#include "shared/base/result.h"

namespace gorvik::httpclient {

// The wait for a connection (TLS handshake included) when neither the
// client nor the request sets one.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{15000};
// The longest time without a received byte once connected.
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{30000};
// Redirects followed before a request fails.
inline constexpr int kDefaultMaxRedirects = 10;
// The slowest a transfer may run (bytes a second) for how long.
inline constexpr std::int64_t kDefaultMinRate = 1024;
inline constexpr std::chrono::seconds kDefaultMinRateWindow{60};
// How much of a non-2xx body is kept (the rest is not read).
inline constexpr std::int64_t kMaxErrorBody = 1 << 20;

// "gorvik/<version>" for the program's version text ("v1.2.0" gives
// "gorvik/1.2.0"); characters a header token cannot hold are left out.
std::string UserAgent(std::string_view version);

// A per-request value when set (above zero), else the client's own.
std::chrono::milliseconds Pick(std::chrono::milliseconds per_request, std::chrono::milliseconds client);

// Authorization, X-Gorvik-Token and Cookie (any letter case).
bool IsCredentialHeader(std::string_view name);
// Credentials go only to the host the caller addressed, and never from
// https down to plain http.
bool KeepsCredentials(const upstream::URL& origin, const upstream::URL& target);
bool IsRedirectStatus(long status);
// Scheme, host and port (the scheme's default when none is written) alike.
bool SameOrigin(const upstream::URL& a, const upstream::URL& b);
// The Authorization value for a user name and password written into an
// address: "Basic " and the base64 of "user:password", each part decoded
// from its percent escapes as libcurl decodes it; "" when the address
// carries none.
std::string BasicAuthFromAddress(const upstream::URL& url);
// Whether a redirect with this status turns the request into a body-less
// GET (301/302/303 for anything but GET and HEAD).
bool RedirectBecomesGet(int status, std::string_view method);

// "GET" -> "Get", as error texts name the operation.
std::string Verb(std::string_view method);
// `Get "<url>"`, the address without any user name or password: the start
// of every error of a request.
std::string Where(std::string_view method, std::string_view url);

// What a request carries from hop to hop: the method (upper case, GET when
// empty), the address, the body and whether one is sent (always for POST,
// PUT and PATCH), and the address first asked for.
struct Chain {
  std::string method;
  std::string url;
  std::string body;
  bool send_body = false;
  upstream::URL origin;
};

// The chain of a request, its first address checked: http or https, with a
// host. Errors start with Where(method, url).
Result<Chain> StartChain(const sys::HTTPRequest& req);

using Deadline = std::optional<sys::Context::Clock::time_point>;
// The earlier of the context's deadline and the end of the request's own
// timeout (none when neither is set).
Deadline RequestDeadline(const sys::HTTPRequest& req);

// The limits one request runs under, whatever the transport: its deadline,
// the connect and idle timeouts (the request's own, else the client's, else
// the defaults above), the body cap (0: none) and the minimum rate.
struct Limits {
  Deadline deadline;
  std::chrono::milliseconds connect{0};
  std::chrono::milliseconds idle{0};
  std::int64_t max_body = 0;
  std::int64_t min_rate = 0;
  std::chrono::seconds min_rate_window{0};
};
Limits RequestLimits(const Options& opts, const sys::HTTPRequest& req);
// How much of a non-2xx body is kept (the rest is not read): kMaxErrorBody,
// or the body cap when that is lower.
std::int64_t ErrorBodyKeep(std::int64_t max_body);

// The address a redirect leads to (next, already resolved against the
// current one) checked: it parses, is http or https, and the caller's
// check_redirect lets it through. Errors start with Where(method, next).
Result<upstream::URL> CheckRedirect(const sys::HTTPRequest& req, std::string_view method, const std::string& next);
// Whether the chain may follow a redirect with this status to target. A
// request that carries a secret (a credential header, a user name and
// password in its address, or a body marked secret_body), and one whose body
// the redirect would send again (307, 308), goes to no other origin, which
// also keeps it from going from https down to plain http: the redirect is
// refused rather than followed without the secret, so that no answer from
// another origin is taken for the first one's.
Error CheckRedirectKeepsSecrets(const sys::HTTPRequest& req, const Chain& c, int status, const upstream::URL& target);
// The chain moved on to next after a redirect with this status (which may
// turn the request into a body-less GET).
void FollowRedirect(Chain& c, int status, std::string next);

// Runs a request's chain to its end: perform(target) makes one exchange
// (a Result of a hop with `resp` and `will_redirect`); resolve(target,
// location) turns a Location into an absolute address ("" when it cannot).
// At most max_redirects redirects are followed (kDefaultMaxRedirects when
// it is not positive), each checked by CheckRedirect.
template <typename Perform, typename ResolveLocation>
Result<sys::HTTPResponse> RunChain(const sys::HTTPRequest& req, Chain& c, int max_redirects, const Perform& perform,
                                   const ResolveLocation& resolve) {
  if (max_redirects <= 0) max_redirects = kDefaultMaxRedirects;
  const std::string method = c.method;  // errors name the method first asked for
  upstream::URL target = c.origin;
  for (int redirects = 0;; ++redirects) {
    auto hop = perform(target);
    if (!hop.ok()) return hop.error();
    if (!hop->will_redirect) return std::move(hop->resp);

    const std::string location = hop->resp.Header("location");
    const std::string next = resolve(target, location);
    if (next.empty()) {
      return Errorf("%s: failed to follow redirect: bad Location %q", Where(method, c.url), upstream::Redact(location));
    }
    if (redirects >= max_redirects) {
      return Errorf("%s: stopped after %d redirects", Where(method, next), max_redirects);
    }
    auto parsed = CheckRedirect(req, method, next);
    if (!parsed.ok()) return parsed.error();
    if (Error err = CheckRedirectKeepsSecrets(req, c, hop->resp.status, *parsed); !err.ok()) {
      return Errorf("%s: %w", Where(method, next), err);
    }
    FollowRedirect(c, hop->resp.status, next);
    target = *parsed;
  }
}

// "15s", "250ms".
std::string FormatDuration(std::chrono::milliseconds d);
// "16 MiB", "512 KiB", "1000 bytes".
std::string FormatCap(std::int64_t bytes);

// The minimum rate for a transport without one of its own (libcurl has its
// low-speed limit): the bytes received are counted in consecutive windows
// of at least `window`, and a window that ends below min_rate bytes a
// second on average is too slow.
class RateFloor {
 public:
  using Clock = std::chrono::steady_clock;
  RateFloor(std::int64_t min_rate, std::chrono::seconds window, Clock::time_point start)
      : min_rate_(min_rate), window_(window), start_(start) {}
  // Counts n bytes received by now; false when the transfer is too slow.
  bool Add(std::int64_t n, Clock::time_point now);

 private:
  std::int64_t min_rate_;
  std::chrono::seconds window_;
  Clock::time_point start_;
  std::int64_t bytes_ = 0;
};

// The reasons (without the `Get "<url>": ` start) of the limits' failures,
// each naming the host (host[:port]) and carrying its sys identity.
Error ConnectTimeoutError(std::string_view host, std::chrono::milliseconds limit);
Error IdleTimeoutError(std::string_view host, std::chrono::milliseconds limit);
Error TooSlowError(std::string_view host, std::int64_t min_rate, std::chrono::seconds window);
Error BodyTooLargeError(std::string_view host, std::int64_t cap);

}  // namespace gorvik::httpclient
