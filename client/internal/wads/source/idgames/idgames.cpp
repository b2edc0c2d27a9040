#include "client/internal/wads/source/idgames/idgames.h"

#include <ostream>

#include "client/internal/download/download.h"
#include "client/internal/download/fetch.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/upstream/url.h"
#include "client/internal/wads/source/idgames/internal.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/idgames/idgames.h"

namespace gorvik::wads::source::idgames {

namespace internal {

bool Stopped(const sys::Context& ctx, const Error& err) {
  // A request's own time-out is a failure of that mirror, not a reason to stop.
  return ctx.Done() || err.Is(errs::kCanceled);
}

void NoteMirrorFailure(std::ostream* out, const std::string& url, const Error& err) {
  if (out == nullptr) return;
  auto host = download::Host(url);
  *out << "gorvik: mirror " << PrintableText(host.ok() ? *host : upstream::Redact(url))
       << " failed: " << PrintableText(upstream::Redact(err.message())) << "; trying the next mirror\n";
  out->flush();
}

}  // namespace internal

Result<std::vector<Match>> Idgames::Resolve(const sys::Context& ctx, std::string_view raw) {
  const std::string input(strs::TrimSpace(raw));
  if (HasScheme(input, "http://") || HasScheme(input, "https://")) return std::vector<Match>{};
  if (fs_.Stat(input).ok()) return std::vector<Match>{};
  if (HasScheme(input, "idgames://")) return GetByPath(ctx, input.substr(std::string_view("idgames://").size()));
  if (input.empty()) return std::vector<Match>{};
  return Search(ctx, input);
}

Result<std::string> Idgames::GetText(const sys::Context& ctx, const std::string& url, std::int64_t max_bytes) {
  auto resp = client_.Do(Request(ctx, url, max_bytes));
  if (!resp.ok()) return resp.error();
  if (resp->status < 200 || resp->status > 299) return Errorf("HTTP %d", resp->status);
  if (strs::Contains(strs::ToLower(resp->Header("content-type")), "text/html") || download::LooksLikeHTML(resp->body)) {
    return Error::Of(download::kErrHTMLAnswer);
  }
  return std::move(resp->body);
}

std::optional<gorvik::idgames::TextInfo> Idgames::Describe(const sys::Context& ctx, std::string_view dir,
                                                           std::string_view filename) {
  std::string stem(filename);
  if (const auto dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
  const std::string rel = std::string(dir) + stem + ".txt";
  if (!gorvik::idgames::IsArchivePath(rel)) return std::nullopt;
  unreachable_.resize(opts_.mirrors.size(), false);
  for (std::size_t k = 0; k < opts_.mirrors.size(); ++k) {
    const std::size_t i = (preferred_ + k) % opts_.mirrors.size();
    if (unreachable_[i]) continue;
    auto text = GetText(ctx, opts_.mirrors[i] + rel, 1 << 20);
    if (text.ok()) {
      preferred_ = i;
      return gorvik::idgames::ParseTextFile(*text);
    }
    if (internal::Stopped(ctx, text.error())) return std::nullopt;
    // A transport failure (no answer at all) rules the mirror out; an error
    // status only means this file is missing there.
    if (!strs::HasPrefix(text.error().message(), "HTTP ") && !text.error().Is(download::kErrHTMLAnswer)) {
      unreachable_[i] = true;
    }
  }
  return std::nullopt;
}

Result<FetchResult> Idgames::TryDownload(const sys::Context& ctx, const std::string& url, const std::string& filename) {
  // Only the file name's last element names the cache file, so that the
  // target never leaves the cache.
  const std::string target = sys::filepath::Join(opts_.cache_dir, CacheName(url, sys::filepath::Base(filename)));
  if (Error err = fs_.MkdirAll(sys::filepath::Dir(target), 0755); !err.ok()) return err;
  download::FileOptions fo;
  fo.max_bytes = kMaxDownloadBytes;
  fo.refuse_html = true;
  fo.resume = true;  // an interrupted download continues where it stopped
  fo.headers = {{"User-Agent", opts_.user_agent}};
  auto got = download::FetchToFile(ctx, fs_, client_, url, target, fo);
  if (!got.ok()) {
    fs_.Remove(sys::filepath::Dir(target)).IgnoreError();  // only when nothing else is in it
    return Errorf("%s: %w", url, got.error());
  }
  return FetchResult{got->path, url, "idgames", got->sha256};
}

Result<FetchResult> Idgames::Fetch(const sys::Context& ctx, const Match& m) {
  const auto bar = m.id.find('|');
  if (bar == std::string::npos || m.id.find('|', bar + 1) != std::string::npos) {
    return Errorf("idgames.Fetch: malformed match ID %q", m.id);
  }
  const std::string dir = m.id.substr(0, bar);
  const std::string filename = m.id.substr(bar + 1);
  if (filename.empty() || !gorvik::idgames::IsArchivePath(dir + filename)) {
    return Errorf("idgames.Fetch: unsafe path %q", dir + filename);
  }
  Error last = Error::New("no mirrors configured");
  for (const std::string& base : opts_.mirrors) {
    const std::string url = base + dir + filename;
    // Each mirror is its own host. A declined host or a failed question ends
    // the whole fetch, as does cancellation: the next mirror would only be
    // asked about or cancelled too.
    if (Error err = confirm_.Confirm(ctx, url, filename, 0); !err.ok()) return err;
    auto got = TryDownload(ctx, url, filename);
    if (got.ok()) {
      preferred_ = static_cast<std::size_t>(&base - opts_.mirrors.data());
      return got;
    }
    last = got.error();
    if (internal::Stopped(ctx, last)) return last;
    if (&base != &opts_.mirrors.back()) internal::NoteMirrorFailure(opts_.warn, url, last);
  }
  return Errorf("idgames.Fetch: all mirrors failed: %w", last);
}

}  // namespace gorvik::wads::source::idgames
