#include "client/internal/download/fetch.h"

#include <memory>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/httpclient/progress.h"
#include "client/internal/httpclient/rules.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::download {

bool LooksLikeHTML(std::string_view head) {
  std::size_t i = 0;
  if (head.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
  const std::string start = strs::ToLower(head.substr(i, 14));
  return start.starts_with("<!doctype html") || start.starts_with("<html") || start.starts_with("<head") ||
         start.starts_with("<!--");
}

namespace {

bool IsHTMLType(std::string_view content_type) {
  return strs::ToLower(content_type).find("text/html") != std::string::npos;
}

}  // namespace

Result<FetchedFile> FetchToFile(const sys::Context& ctx, sys::FS& fs, sys::HTTPClient& http, std::string_view url,
                                const std::string& dest, const FileOptions& opts) {
  if (Error e = upstream::CheckDownloadURL(url); !e.ok()) return e;
  const std::string host = upstream::ParseURL(url)->HostPort();
  auto tmp = fsutil::CreateTemp(fs, sys::filepath::Dir(dest), sys::filepath::Base(dest));
  if (!tmp.ok()) return tmp.error();
  std::unique_ptr<sys::File> file = std::move(*tmp);
  const std::string tmp_name = file->Name();
  auto fail = [&](Error e) -> Result<FetchedFile> {
    if (file) file->Close().IgnoreError();
    fs.Remove(tmp_name).IgnoreError();
    return e;
  };

  digest::Sha256 hash;
  std::int64_t written = 0;
  bool checked_head = false;
  std::string head;  // the first bytes, for the HTML check
  httpclient::ProgressLine progress;
  sys::HTTPRequest req;
  req.url = std::string(url);
  req.headers = opts.headers;
  req.ctx = ctx;
  req.max_body_bytes = opts.max_bytes;
  req.progress = progress.Callback();
  req.check_redirect = [](const std::string& next) { return upstream::CheckDownloadURL(next); };
  req.body_sink = [&](std::string_view chunk) -> Error {
    if (opts.refuse_html && !checked_head) {
      head.append(chunk.substr(0, 64 - std::min<std::size_t>(head.size(), 64)));
      if (head.size() >= 64 || chunk.empty()) checked_head = true;
      if (LooksLikeHTML(head)) return Error::Of(kErrHTMLAnswer);
    }
    // The client enforces the cap too; this holds it for any client.
    if (opts.max_bytes > 0 && written + static_cast<std::int64_t>(chunk.size()) > opts.max_bytes) {
      return httpclient::BodyTooLargeError(host, opts.max_bytes);
    }
    if (Error e = file->Write(chunk); !e.ok()) return e;
    hash.Update(chunk);
    written += static_cast<std::int64_t>(chunk.size());
    return Error();
  };
  auto resp = http.Do(req);
  progress.Done();
  if (!resp.ok()) return fail(resp.error());
  if (resp->status < 200 || resp->status > 299) return fail(Errorf("HTTP %d", resp->status));
  if (opts.refuse_html && (IsHTMLType(resp->Header("content-type")) || LooksLikeHTML(head))) {
    return fail(Error::Of(kErrHTMLAnswer));
  }
  if (Error e = file->Sync(); !e.ok()) return fail(e);
  Error close_err = file->Close();
  file.reset();
  if (!close_err.ok()) return fail(close_err);

  FetchedFile got{tmp_name, hash.HexFinal(), written};
  if (opts.verify) {
    if (Error e = opts.verify(got); !e.ok()) return fail(e);
  }
  if (Error e = fs.Chmod(tmp_name, 0644); !e.ok()) return fail(e);
  if (Error e = fs.Rename(tmp_name, dest); !e.ok()) return fail(e);
  fs.SyncDir(sys::filepath::Dir(dest)).IgnoreError();
  got.path = dest;
  return got;
}

}  // namespace gorvik::download
