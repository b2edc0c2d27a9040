#include "client/internal/httpclient/rules.h"

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::httpclient {

std::string UserAgent(std::string_view version) {
  if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) version.remove_prefix(1);
  std::string out = "gorvik/";
  for (char c : version) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (token) out += c;
  }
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
  return target.host == origin.host && !(origin.scheme == "https" && target.scheme != "https");
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool RedirectBecomesGet(int status, std::string_view method) {
  return (status == 301 || status == 302 || status == 303) && method != "GET" && method != "HEAD";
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
  if (ms >= 1000 && ms % 1000 == 0) return Sprintf("%ds", ms / 1000);
  return Sprintf("%dms", ms);
}

std::string FormatCap(std::int64_t bytes) {
  const long long n = bytes;
  if (n >= (1 << 20) && n % (1 << 20) == 0) return Sprintf("%d MiB", n >> 20);
  if (n >= 1024 && n % 1024 == 0) return Sprintf("%d KiB", n >> 10);
  return Sprintf("%d bytes", n);
}

Error ConnectTimeoutError(std::string_view host, std::chrono::milliseconds limit) {
  return Error::Tagged(Sprintf("could not connect to %s within %s", host, FormatDuration(limit)), sys::kErrTimedOut);
}

Error IdleTimeoutError(std::string_view host, std::chrono::milliseconds limit) {
  return Error::Tagged(Sprintf("%s sent nothing for %s; giving up", host, FormatDuration(limit)), sys::kErrTimedOut);
}

Error TooSlowError(std::string_view host, std::int64_t min_rate, std::chrono::seconds window) {
  return Error::Tagged(Sprintf("%s sent less than %d bytes a second for %s; giving up", host,
                               static_cast<long long>(min_rate), FormatDuration(window)),
                       sys::kErrTimedOut);
}

Error BodyTooLargeError(std::string_view host, std::int64_t cap) {
  return Error::Tagged(Sprintf("the answer from %s is larger than the limit of %s", host, FormatCap(cap)),
                       sys::kErrBodyTooLarge);
}

}  // namespace gorvik::httpclient
