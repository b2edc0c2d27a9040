/*
 * Downloads a release asset into memory and checks bytes against a published checksum. Fetch does
 * no checksum work itself: the caller passes the returned body to VerifyDigest, which relies on
 * ExpectedSha256 to parse the digest.
 */
#include "client/internal/engines/common/fetch.h"

#include "client/internal/httpclient/progress.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::engines::common {

Result<std::string> Fetch(const sys::Context& ctx, sys::HTTPClient& http, std::string_view url,
                          std::string_view errctx) {
  if (Error e = upstream::CheckDownloadURL(url)) return Errorf("%s: %w", errctx, e);
  httpclient::ProgressLine progress;
  sys::HTTPRequest req;
  req.url = std::string(url);
  req.ctx = ctx;
  req.progress = progress.Callback();
  // Applied to each redirect target as well, since an allowed address may lead to a refused one.
  req.check_redirect = [](const std::string& next) { return upstream::CheckDownloadURL(next); };
  auto resp = http.Do(req);
  // Comes before the error returns, so the progress line is ended on failure too.
  progress.Done();
  if (!resp) return Errorf("%s: %w", errctx, resp.error());
  if (resp->status < 200 || resp->status > 299) return Errorf("%s: HTTP %d", errctx, resp->status);
  return std::move(resp->body);
}

Result<std::string> ExpectedSha256(std::string_view digest) {
  if (digest.empty()) return std::string();
  constexpr std::string_view kPrefix = "sha256:";
  // The length must be 7 + 64 = 71; testing it first means the loop sees exactly 64 characters
  // after the prefix.
  bool ok = digest.size() == kPrefix.size() + 64 && strs::EqualFoldASCII(digest.substr(0, kPrefix.size()), kPrefix);
  for (std::size_t i = kPrefix.size(); ok && i < digest.size(); ++i) {
    const char c = digest[i];
    ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (!ok) return Errorf("unrecognised checksum %q (expected \"sha256:\" and 64 hexadecimal digits)", digest);
  return strs::ToLower(digest.substr(kPrefix.size()));
}

Error digestMismatch(std::string_view want, std::string_view got) {
  return Errorf("checksum mismatch: the release lists sha256:%s, the download has sha256:%s", want, got);
}

Error VerifyDigest(std::string_view data, std::string_view digest) {
  auto want = ExpectedSha256(digest);
  if (!want) return want.error();
  // Empty here means only that no checksum was given; a malformed one has already returned as an
  // error.
  if (want->empty()) return Error();
  const std::string got = digest::Sha256Hex(data);
  // Plain comparison works because both sides are lower-case hex.
  if (got != *want) return digestMismatch(*want, got);
  return Error();
}

}  // namespace gorvik::engines::common
