/*
 * Fetches the signed release manifest and works out the addresses of its artifacts. FetchManifest
 * makes two size-limited requests through FetchBytes, verifies the signature over the received
 * bytes, and only then parses them and checks the expiry. RequireHTTPS is handed to the client as
 * the test for each redirect target. ResolveArtifactURL turns an artifact's reference into a URL
 * under the manifest's directory.
 */
#include "client/internal/httpauth/httpauth.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::selfupdate {
namespace {

Result<std::string> FetchBytes(const sys::Context& ctx, sys::HTTPClient& http, const std::string& url,
                               const std::string& label, std::int64_t limit) {
  sys::HTTPRequest req;
  req.url = url;
  req.ctx = ctx;
  req.max_body_bytes = limit - 1;  // a body must be shorter than the limit
  req.check_redirect = [](const std::string& next) { return RequireHTTPS(next); };
  auto resp = http.Do(req);
  if (!resp.ok()) {
    // The client's own error is reworded so that both ways of passing the limit, here and in the
    // length check below, read the same.
    if (resp.error().Is(sys::kErrBodyTooLarge)) {
      return Errorf("selfupdate: %s body exceeds maximum allowed size (%d bytes)", label, limit);
    }
    return Errorf("selfupdate: fetch %s: %w", label, resp.error());
  }
  if (resp->status != 200) {
    return Errorf("selfupdate: %s fetch returned %s", label, sys::StatusLine(resp->status));
  }
  if (static_cast<std::int64_t>(resp->body.size()) >= limit) {
    return Errorf("selfupdate: %s body exceeds maximum allowed size (%d bytes)", label, limit);
  }
  return std::move(resp->body);
}

// Resolves "." and ".." in a URL path ("/a/b/../c" -> "/a/c"); URL paths use
// "/" on every platform, so the filesystem's path cleaning does not apply.
std::string CleanURLPath(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& seg : strs::Split(path, "/")) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // At the root there is nothing to pop, so a surplus ".." is dropped: "/../../x" gives "/x".
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(seg);
  }
  return "/" + strs::Join(out, "/");
}

}  // namespace

Error RequireHTTPS(std::string_view url) {
  if (Error err = httpauth::CheckHTTPS(url); !err.ok()) return Errorf("selfupdate: %w", err);
  return Error();
}

Result<manifest::Manifest> FetchManifest(const sys::Context& ctx, sys::HTTPClient& http, const std::string& url,
                                         const std::string& key, std::chrono::system_clock::time_point now) {
  // Refused before any request is made.
  if (key.empty()) return Error::Of(kErrNoKey);
  auto body = FetchBytes(ctx, http, url, "manifest", kManifestLimit);
  if (!body.ok()) return body.error();
  auto sig = FetchBytes(ctx, http, url + ".sig", "manifest signature", kSignatureLimit);
  if (!sig.ok()) return sig.error();
  // The signature covers the exact bytes, so the body is passed unchanged; only the signature text
  // is trimmed, as it may end in a newline.
  if (Error err = manifest::VerifyManifest(*body, strs::TrimSpace(*sig), key); !err.ok()) return err;
  auto m = manifest::ParseManifest(*body);
  if (!m.ok()) return m.error();
  if (Error err = manifest::CheckNotExpired(*m, now); !err.ok()) return err;
  return m;
}

Result<std::string> ResolveArtifactURL(const std::string& manifest_url, const std::string& ref) {
  auto u = upstream::ParseURL(manifest_url);
  if (!u.ok()) return Errorf("selfupdate: parse manifest url: %w", u.error());
  std::string dir = u->path;
  // Cuts the last segment: "/releases/m.json" gives "/releases". Without any slash the directory
  // is empty, and CleanURLPath supplies the leading one.
  dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
  // A leading slash in ref does not restart at the root: "/abs/g.zip" becomes
  // "/releases/abs/g.zip". The manifest URL's query stays on the result.
  u->path = CleanURLPath(dir + "/" + ref);
  u->fragment.clear();
  return u->String();
}

std::string ArchiveExt(const std::string& ref) {
  const std::string lower = strs::ToLower(ref);
  for (const char* ext : {".zip", ".tar.gz", ".tgz"}) {
    if (strs::HasSuffix(lower, ext)) return ext;
  }
  return "";
}

}  // namespace gorvik::selfupdate
