/*
 * Turns a typed http(s) address into at most one match and downloads such a match into the cache.
 * Resolve works on the text alone, without any request, and stores the cleaned address as the
 * match's id. Fetch needs only that id: it derives the cache file from it, checks the address,
 * asks the confirmer and then downloads.
 */
#include "client/internal/wads/source/http/http.h"

#include "client/internal/download/fetch.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::wads::source::http {
namespace {

// The last element of the decoded path, trailing slashes removed; "" when
// the path is empty.
std::string LastPathElement(const upstream::URL& u) {
  // Decoding comes before splitting, so an encoded slash separates too: "/a/..%2F..%2Fevil.zip"
  // gives "evil.zip", not a name with slashes in it.
  std::string path = upstream::PathUnescape(u.path);
  while (!path.empty() && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string CleanURL(std::string_view input) {
  std::string s(strs::TrimSpace(input));
  // Other input keeps its backslashes, which a Windows path needs.
  if (HasScheme(s, "http://") || HasScheme(s, "https://")) s = strs::ReplaceAll(s, "\\", "");
  return s;
}

std::string CachedName(std::string_view url) {
  std::string base = "download.bin";
  if (auto u = upstream::ParseURL(url); u.ok() && !u->path.empty()) {
    const std::string last = LastPathElement(*u);
    if (!last.empty()) base = last;
  }
  return CacheName(url, base);
}

Result<std::vector<Match>> HTTP::Resolve(const sys::Context&, std::string_view input) {
  const std::string url = CleanURL(input);
  // Input that is no http(s) address is an empty list, not an error.
  if (!HasScheme(url, "http://") && !HasScheme(url, "https://")) return std::vector<Match>{};
  auto u = upstream::ParseURL(url);
  if (!u.ok() || !u->IsAbs()) return std::vector<Match>{};
  std::string display = LastPathElement(*u);
  if (display.empty()) display.assign(1, '.');  // not = ".": g++ 12 warns falsely (-Wrestrict)
  Match m;
  m.display_name = PrintableText(display);
  m.hint = url;
  m.id = url;
  return std::vector<Match>{m};
}

Result<FetchResult> HTTP::Fetch(const sys::Context& ctx, const Match& m) {
  const std::string name = CachedName(m.id);
  // Checked before the question, so nobody is asked about an address that would be refused anyway.
  if (Error err = upstream::CheckDownloadURL(m.id); !err.ok()) return Errorf("http.Fetch: %w", err);
  if (Error err = confirm_.Confirm(ctx, m.id, sys::filepath::Base(name), 0); !err.ok()) return err;
  const std::string target = sys::filepath::Join(cache_dir_, name);
  // Comes after the confirmation, so a declined download leaves no directory behind.
  if (Error err = fs_.MkdirAll(sys::filepath::Dir(target), 0755); !err.ok()) return err;
  download::FileOptions opts;
  opts.max_bytes = kMaxDownloadBytes;
  opts.refuse_html = true;
  opts.resume = true;  // an interrupted download continues where it stopped
  opts.headers = {{"User-Agent", user_agent_}};
  auto got = download::FetchToFile(ctx, fs_, client_, m.id, target, opts);
  if (!got.ok()) {
    fs_.Remove(sys::filepath::Dir(target)).IgnoreError();  // only when nothing else is in it
    return Errorf("http.Fetch: %w", got.error());
  }
  return FetchResult{got->path, m.id, "http", got->sha256};
}

}  // namespace gorvik::wads::source::http
