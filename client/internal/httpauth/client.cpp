/*
 * Sends requests with Basic authentication and decides where secrets may travel. Client::Do
 * compares the request's origin with auth_origin: other origins get no stored credential, while
 * the server's origin gets the one in the store and, after a Basic challenge, one from the
 * prompter. Both paths pass through WithGuards, which adds the header and installs the redirect
 * rules. A prompted credential reaches the store only after the server has accepted it.
 */
#include "client/internal/httpauth/httpauth.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::httpauth {
namespace {

bool IsBasicChallenge(const sys::HTTPResponse& resp) {
  for (const auto& [name, value] : resp.headers) {
    if (name == "www-authenticate" && strs::HasPrefix(strs::ToLower(strs::TrimSpace(value)), "basic")) return true;
  }
  return false;
}

bool CarriesSecret(const sys::HTTPRequest& req) {
  if (req.secret_body) return true;
  for (const auto& [name, value] : req.headers) {
    if (strs::EqualFoldASCII(name, "Authorization") || strs::EqualFoldASCII(name, "X-Gorvik-Token")) return true;
  }
  return false;
}

// A copy of req with Basic authorization for cred; with every redirect held
// to https (or loopback http) when it goes to the server, and redirects to
// another origin refused while it carries a secret.
sys::HTTPRequest WithGuards(sys::HTTPRequest req, const Credential* cred, bool to_server) {
  if (cred) {
    // Removes an Authorization header in any letter case first, so that the request carries
    // exactly one.
    std::erase_if(req.headers, [](const auto& h) { return strs::EqualFoldASCII(h.first, "Authorization"); });
    req.headers.emplace_back("Authorization", "Basic " + digest::Base64Encode(cred->user + ":" + cred->secret));
  }
  // Asked after the header is added, so a credential attached just above counts as a secret too.
  const bool secret = CarriesSecret(req);
  if (!secret && !to_server) return req;
  const std::string origin = OriginOf(req.url);
  // The caller's own redirect check is taken before it is replaced, and runs last, once the rules
  // here have passed. The lambda holds copies because it is called after this function returns.
  auto previous = req.check_redirect;
  req.check_redirect = [origin, previous, secret](const std::string& next) -> Error {
    if (secret && OriginOf(next) != origin) {
      return Errorf("httpauth: refusing to follow a redirect from %s to %s with credentials", origin,
                    upstream::Redact(next));
    }
    if (Error err = CheckHTTPS(next); !err.ok()) return Errorf("httpauth: redirect: %w", err);
    return previous ? previous(next) : Error();
  };
  return req;
}

}  // namespace

std::string BasicKey(std::string_view origin) { return std::string(origin); }
std::string TokenKey(std::string_view host) { return "token:" + std::string(host); }
bool IsTokenKey(std::string_view key) { return strs::HasPrefix(key, "token:"); }

std::string OriginOf(std::string_view url) {
  auto u = upstream::ParseURL(url);
  if (!u.ok() || !u->IsAbs() || (u->scheme != "http" && u->scheme != "https")) return "";
  const std::string port = !u->port.empty() ? u->port : u->scheme == "https" ? "443" : "80";
  const std::string host = u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
  return u->scheme + "://" + host + ":" + port;
}

std::string HostOf(std::string_view url) {
  auto u = upstream::ParseURL(url);
  if (!u.ok() || !u->IsAbs()) return "";
  return u->HostPort();
}

Error CheckHTTPS(std::string_view url) {
  auto u = upstream::ParseURL(url);
  if (!u.ok()) return Errorf("parse url: %w", u.error());
  if (u->scheme == "https" && !u->host.empty()) return Error();
  if (u->scheme == "http" && upstream::IsLoopbackHost(u->host)) return Error();
  return Errorf("refusing non-HTTPS url %q", upstream::Redact(url));
}

Result<std::optional<Credential>> ConsolePrompter::Prompt(const sys::Context&, std::string_view origin,
                                                          std::string_view known_user) {
  out_ << "Authentication required for " << origin << "\n" << std::flush;
  auto user = in_.AskString("  Username:", known_user);
  if (!user.ok()) return user.error();
  auto pass = in_.AskPassword("  Password: ");
  if (!pass.ok()) return pass.error();
  return std::optional<Credential>(Credential{.user = *user, .secret = *pass});
}

Result<sys::HTTPResponse> Client::Do(const sys::HTTPRequest& req) {
  // An empty auth_origin must be tested on its own: OriginOf returns "" for a URL it cannot use,
  // and the two would otherwise count as equal.
  if (auth_origin.empty() || OriginOf(req.url) != auth_origin) {
    if (CarriesSecret(req)) {
      if (Error err = CheckHTTPS(req.url); !err.ok()) return Errorf("httpauth: %w", err);
    }
    return inner->Do(WithGuards(req, nullptr, false));
  }
  if (Error err = CheckHTTPS(req.url); !err.ok()) return Errorf("httpauth: %w", err);
  const std::string key = BasicKey(auth_origin);
  const std::optional<Credential> stored = store->Get(key);
  auto resp = inner->Do(WithGuards(req, stored ? &*stored : nullptr, true));
  if (!resp.ok() || resp->status != 401) return resp;
  // Without a Basic challenge a password would not help, so the 401 goes back to the caller
  // unchanged.
  if (!IsBasicChallenge(*resp) || !prompter) return resp;

  const int attempts = max_attempts < 1 ? 1 : max_attempts;
  // These attempts come on top of the first request: with max_attempts 3, up to four requests are
  // sent and the user is asked three times.
  for (int i = 0; i < attempts; ++i) {
    auto answer = prompter->Prompt(req.ctx, auth_origin, store->Username(key));
    if (!answer.ok()) return answer.error();
    if (!*answer) return Error::Of(kErrAuthCanceled);
    const Credential cred = **answer;
    resp = inner->Do(WithGuards(req, &cred, true));
    if (!resp.ok()) return resp;
    if (resp->status == 401) continue;
    // A status such as 403 or 500 ends the loop and is returned, but does not prove the password
    // right, so nothing is kept.
    if (resp->status >= 200 && resp->status < 300) {
      // The answer the user waits for matters more than keeping the
      // password: when it cannot be kept, the next run asks again.
      (void)store->SaveUsername(key, cred.user);
      (void)store->SetPassword(key, cred.user, cred.secret);
    }
    return resp;
  }
  return Error::Of(kErrAuthFailed);
}

}  // namespace gorvik::httpauth
