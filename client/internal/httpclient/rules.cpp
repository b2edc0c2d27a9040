/*
 * Holds the decisions of an HTTP request that do not depend on the transport: its set-up, redirect
 * checks, limits and error texts. StartChain validates the first address and records it as the
 * origin. Each redirect has to pass CheckRedirect and CheckRedirectKeepsSecrets before
 * FollowRedirect changes the chain, because the secrets check reads the method and body flag that
 * FollowRedirect may reset. RequestLimits merges the request's values with the client's and the
 * defaults, and RateFloor keeps a running count against the minimum rate.
 */
#include "client/internal/httpclient/rules.h"

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::httpclient {

std::string UserAgent(std::string_view version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  std::string out = "gorvik/";
  for (char c : version) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (token) out += c;
  }
  // A version that is empty or loses all its characters gives the bare name, without a dangling
  // slash.
  return out == "gorvik/" ? "gorvik" : out;
}

std::chrono::milliseconds Pick(std::chrono::milliseconds per_request, std::chrono::milliseconds client) {
  return per_request.count() > 0 ? per_request : client;
}

bool IsCredentialHeader(std::string_view name) {
  const std::string lower = strs::ToLower(name);
  return lower == "authorization" || lower == "x-gorvik-token" || lower == "cookie";
}

bool KeepsCredentials(const upstream::URL& origin, const upstream::URL& target) {
  // Ports are not compared here, unlike in SameOrigin, and a step from http up to https on the
  // same host passes.
  return target.host == origin.host && !(origin.scheme == "https" && target.scheme != "https");
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool SameOrigin(const upstream::URL& a, const upstream::URL& b) {
  auto port = [](const upstream::URL& u) -> std::string {
    if (!u.port.empty()) return u.port;
    // Filling in the default makes an https address without a port equal to one that writes 443.
    return u.scheme == "https" ? "443" : u.scheme == "http" ? "80" : "";
  };
  return a.scheme == b.scheme && a.host == b.host && port(a) == port(b);
}

std::string BasicAuthFromAddress(const upstream::URL& url) {
  if (url.userinfo.empty()) return "";
  const auto colon = url.userinfo.find(':');
  // The split comes before unescaping, so an escaped colon stays in its part: "a%3Ab:c" gives user
  // "a:b" and password "c". Without a colon, find returns npos and the whole text is the user
  // name, with an empty password.
  const std::string user = upstream::PathUnescape(std::string_view(url.userinfo).substr(0, colon));
  const std::string password =
      colon == std::string::npos ? "" : upstream::PathUnescape(std::string_view(url.userinfo).substr(colon + 1));
  return "Basic " + digest::Base64Encode(user + ":" + password);
}

bool RedirectBecomesGet(int status, std::string_view method) {
  return (status == 301 || status == 302 || status == 303) && method != "GET" && method != "HEAD";
}

Result<Chain> StartChain(const sys::HTTPRequest& req) {
  Chain c;
  c.method = req.method.empty() ? "GET" : strs::ToUpper(req.method);
  c.url = req.url;
  c.body = req.body;
  c.send_body = !req.body.empty() || c.method == "POST" || c.method == "PUT" || c.method == "PATCH";
  auto origin = upstream::ParseURL(c.url);
  if (!origin.ok()) return Errorf("%s: %w", Where(c.method, c.url), origin.error());
  if (origin->scheme != "http" && origin->scheme != "https")
    return Errorf("%s: unsupported protocol scheme %q", Where(c.method, c.url), origin->scheme);
  if (origin->host.empty()) return Errorf("%s: no host in request URL", Where(c.method, c.url));
  c.origin = *origin;
  return c;
}

Deadline RequestDeadline(const sys::HTTPRequest& req) {
  Deadline deadline = req.ctx.Deadline();
  if (req.timeout.count() > 0) {
    const auto t = sys::Context::Clock::now() + req.timeout;
    // The timeout can only bring the deadline forward: 5 s against a context that ends in 3 s
    // leaves 3 s.
    if (!deadline || t < *deadline) deadline = t;
  }
  return deadline;
}

Limits RequestLimits(const Options& opts, const sys::HTTPRequest& req) {
  Limits limits;
  limits.deadline = RequestDeadline(req);
  // The inner Pick settles client against default, the outer one puts the request first: a request
  // with 0 and a client with 5 s gives 5 s, not the default 15 s.
  limits.connect = Pick(req.connect_timeout, Pick(opts.connect_timeout, kDefaultConnectTimeout));
  limits.idle = Pick(req.idle_timeout, Pick(opts.idle_timeout, kDefaultIdleTimeout));
  limits.max_body = req.max_body_bytes > 0 ? req.max_body_bytes : 0;
  limits.min_rate = opts.min_rate > 0 ? opts.min_rate : kDefaultMinRate;
  limits.min_rate_window = opts.min_rate_window.count() > 0 ? opts.min_rate_window : kDefaultMinRateWindow;
  return limits;
}

std::int64_t ErrorBodyKeep(std::int64_t max_body) {
  // A cap of 0 means no cap, so it must not win as the lower value: 0 keeps 1 MiB, 4096 keeps 4096
  // bytes.
  return max_body > 0 && max_body < kMaxErrorBody ? max_body : kMaxErrorBody;
}

Result<upstream::URL> CheckRedirect(const sys::HTTPRequest& req, std::string_view method, const std::string& next) {
  auto parsed = upstream::ParseURL(next);
  if (!parsed.ok()) return Errorf("%s: %w", Where(method, next), parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https")
    return Errorf("%s: unsupported protocol scheme %q", Where(method, next), parsed->scheme);
  if (req.check_redirect) {
    // Runs after the scheme check, so the caller's hook sees only http and https addresses that
    // parse.
    if (Error err = req.check_redirect(next); !err.ok()) return Errorf("%s: %w", Where(method, next), err);
  }
  return parsed;
}

Error CheckRedirectKeepsSecrets(const sys::HTTPRequest& req, const Chain& c, int status, const upstream::URL& target) {
  // Compared with the address first asked for, not with the previous hop.
  if (SameOrigin(c.origin, target)) return Error();
  // Put together from scheme, host and port, which keeps the user name and password out of the
  // error text.
  const std::string from = c.origin.scheme + "://" + c.origin.HostPort();
  bool credentials = req.secret_body || !c.origin.userinfo.empty();
  for (const auto& [name, value] : req.headers) credentials = credentials || IsCredentialHeader(name);
  if (credentials) {
    return Errorf("refusing to follow a redirect from %s to another origin with a password or token", from);
  }
  // A 303 after a POST drops the body and may cross origins; a 307 would send it again and is
  // refused.
  if (c.send_body && !RedirectBecomesGet(status, c.method)) {
    return Errorf("refusing to send the request body on from %s to another origin", from);
  }
  return Error();
}

void FollowRedirect(Chain& c, int status, std::string next) {
  // A 302 after a POST goes on as a GET without a body, while a 307 changes only the address.
  // c.origin is left alone in both cases, since later hops are still judged against it.
  if (RedirectBecomesGet(status, c.method)) {
    c.method = "GET";
    c.body.clear();
    c.send_body = false;
  }
  c.url = std::move(next);
}

std::string Verb(std::string_view method) {
  if (method.empty()) return "Get";
  return strs::ToUpper(method.substr(0, 1)) + strs::ToLower(method.substr(1));
}

std::string Where(std::string_view method, std::string_view url) {
  return Sprintf("%s %q", Verb(method), upstream::Redact(url));
}

std::string FormatDuration(std::chrono::milliseconds d) {
  const long long ms = d.count();
  // Only whole seconds are shortened: 15000 gives "15s", 1500 stays "1500ms".
  if (ms >= 1000 && ms % 1000 == 0) return Sprintf("%ds", ms / 1000);
  return Sprintf("%dms", ms);
}

std::string FormatCap(std::int64_t bytes) {
  const long long n = bytes;
  // The largest unit that divides evenly is used, so no digits are lost: 1.5 MiB reads "1536 KiB".
  if (n >= (1 << 20) && n % (1 << 20) == 0) return Sprintf("%d MiB", n >> 20);
  if (n >= 1024 && n % 1024 == 0) return Sprintf("%d KiB", n >> 10);
  return Sprintf("%d bytes", n);
}

// A window is judged only when a call arrives, so it may run longer than window_; the average is
// taken over the time that really passed.
bool RateFloor::Add(std::int64_t n, Clock::time_point now) {
  bytes_ += n;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
  if (min_rate_ <= 0 || elapsed < window_) return true;
  // Multiplied out to stay in whole numbers: at 1024 bytes a second over 60000 ms the floor is
  // 61440 bytes, and exactly that many still passes.
  if (bytes_ * 1000 < min_rate_ * elapsed.count()) return false;
  // Starting afresh stops a fast early stretch from hiding a later slow one.
  start_ = now;
  bytes_ = 0;
  return true;
}

Error ConnectTimeoutError(std::string_view host, std::chrono::milliseconds limit) {
  return Error::Tagged(Sprintf("could not connect to %s within %s", host, FormatDuration(limit)), sys::kErrTimedOut);
}

Error IdleTimeoutError(std::string_view host, std::chrono::milliseconds limit) {
  return Error::Tagged(Sprintf("%s sent nothing for %s; giving up", host, FormatDuration(limit)), sys::kErrTimedOut);
}

Error TooSlowError(std::string_view host, std::int64_t min_rate, std::chrono::seconds window) {
  // The window converts from seconds to milliseconds without loss, so 60 seconds reads "60s".
  return Error::Tagged(Sprintf("%s sent less than %d bytes a second for %s; giving up", host,
                               static_cast<long long>(min_rate), FormatDuration(window)),
                       sys::kErrTimedOut);
}

Error BodyTooLargeError(std::string_view host, std::int64_t cap) {
  return Error::Tagged(Sprintf("the answer from %s is larger than the limit of %s", host, FormatCap(cap)),
                       sys::kErrBodyTooLarge);
}

}  // namespace gorvik::httpclient
