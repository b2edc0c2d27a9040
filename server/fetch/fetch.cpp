/*
 * Downloads files over libcurl under size and time limits and turns install texts into addresses
 * to try. InstallURLs builds the list, and Sha256OfAny walks it until one download succeeds. Get
 * and Sha256Of both run through Transfer, differing only in what they do with each chunk: one
 * appends it, the other hashes it without keeping the body. Transfer also sorts failures into not
 * found, refused and untagged, so that callers can tell a bad file from a mirror in trouble.
 */
#include "server/fetch/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"
#include "shared/idgames/idgames.h"

namespace gorvik::server::fetch {
namespace {

// State shared between Transfer and the libcurl callback for one transfer; it lives on Transfer's
// stack.
struct Sink {
  std::function<void(std::string_view)> consume;
  long long received = 0;
  long long max_bytes = 0;
  bool too_large = false;
};

// Counts before consuming, so the chunk that crosses the cap is never passed on. With a cap of
// 4096, a body of exactly 4096 bytes passes and byte 4097 stops it.
size_t OnData(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t len = size * n;
  sink->received += static_cast<long long>(len);
  if (sink->received > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // stops the transfer
  }
  sink->consume(std::string_view(data, len));
  return len;
}

bool IsLoopbackHTTP(std::string_view url) {
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (strs::HasPrefix(url, host) &&
        (url.size() == host.size() || url[host.size()] == ':' || url[host.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> DefaultMirrors() {
  return {"https://www.quaddicted.com/files/idgames/", "https://youfailit.net/pub/idgames/",
          "https://ftpmirror1.infania.net/pub/idgames/"};
}

// An https install ignores the mirrors and yields itself alone. An idgames path is checked before
// it is joined to a mirror base, and an empty mirror list is an error only for such paths.
Result<std::vector<std::string>> InstallURLs(std::string_view install, const std::vector<std::string>& mirrors) {
  if (strs::HasPrefix(install, "https://")) return std::vector<std::string>{std::string(install)};
  if (!strs::HasPrefix(install, "idgames://")) return Errorf("install %q must be idgames:// or https://", install);
  std::string_view path = install.substr(10);
  if (!gorvik::idgames::IsArchivePath(path)) return Errorf("install %q is not a plain idgames path", install);
  std::vector<std::string> out;
  for (const auto& m : mirrors) {
    std::string base = m;
    if (!strs::HasSuffix(base, "/")) base += "/";
    out.push_back(base + std::string(path));
  }
  if (out.empty()) return Error::New("no idgames mirrors configured");
  return out;
}

namespace {

// GETs url, handing the body to consume as it arrives. A status other than
// 200 is an error carrying kErrNotFound for 404.
Error Transfer(const std::string& url, const Limits& limits, std::function<void(std::string_view)> consume) {
  bool loopback = IsLoopbackHTTP(url);
  if (!strs::HasPrefix(url, "https://") && !loopback) return Errorf("refusing non-https address %q", url);
  // The handle is freed on every return path below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Error::New("libcurl failed to start");
  Sink sink;
  sink.consume = std::move(consume);
  sink.max_bytes = limits.max_bytes;
  // Starts empty so that the error message can fall back to libcurl's general text when no detail
  // was written.
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
  // Redirects may go to https only, even when the first address was plain http on loopback.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count() * 1000));
  // Together with the next option this aborts a stalled transfer: with the defaults, one that
  // stays under 1024 bytes per second for 30 seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.min_bytes_per_second);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_window.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count() * 1000));
  // Catches a body whose declared length is over the cap before it is read; OnData's count covers
  // those that declare none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "gorvik-server");
  // Keeps libcurl from using signals for timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  // Tested before the general failure branch, because a transfer stopped by OnData comes back as a
  // write error and would otherwise lose its kErrRefused tag.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return Error::Tagged(Sprintf("get %s: larger than %d bytes", url, limits.max_bytes), kErrRefused);
  }
  if (rc != CURLE_OK) {
    std::string msg = Sprintf("get %s: %s", url, errbuf[0] ? errbuf : curl_easy_strerror(rc));
    if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) return Error::Tagged(msg, kErrRefused);
    return Error::New(msg);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status == 404) return Error::Tagged(Sprintf("get %s: status %d", url, status), kErrNotFound);
  // 408 and 429 are left out because the same request may succeed later; they fall through to the
  // untagged error.
  if (status >= 400 && status < 500 && status != 408 && status != 429) {
    return Error::Tagged(Sprintf("get %s: status %d", url, status), kErrRefused);
  }
  // The status is checked after the body has been consumed, so an error page has already reached
  // the callback. Callers must drop what they collected when this fails, as Get and Sha256Of do.
  if (status != 200) return Errorf("get %s: status %d", url, status);
  return Error();
}

}  // namespace

Result<std::string> Sha256Of(const std::string& url, const Limits& limits) {
  digest::Sha256 hash;
  if (Error e = Transfer(url, limits, [&](std::string_view d) { hash.Update(d); }); !e.ok()) return e;
  return hash.HexFinal();
}

Result<std::string> Get(const std::string& url, const Limits& limits) {
  std::string body;
  if (Error e = Transfer(url, limits, [&](std::string_view d) { body.append(d); }); !e.ok()) return e;
  return body;
}

// Failures are joined as text, so the final error carries neither kErrNotFound nor kErrRefused,
// even if every address failed that way.
Result<std::string> Sha256OfAny(const std::vector<std::string>& urls, const Limits& limits) {
  std::vector<std::string> failures;
  for (const auto& u : urls) {
    auto got = Sha256Of(u, limits);
    if (got.ok()) return got;
    failures.push_back(got.error().message());
  }
  return Errorf("download failed: %s", strs::Join(failures, "; "));
}

}  // namespace gorvik::server::fetch
