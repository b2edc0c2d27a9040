#include "client/internal/download/fetch.h"

#include <memory>
#include <optional>

#include "client/internal/download/partial.h"
#include "client/internal/download/readback.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/httpclient/progress.h"
#include "client/internal/httpclient/rules.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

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

// The disk is asked to start flushing every 2^kFlushShift bytes received.
constexpr int kFlushShift = 24;
// The hashing side is told of the bytes written every time this many more
// are in the file. The body itself is written in the pieces the client hands
// over: gathered into larger writes it measured slower on Linux, which backs
// a large write with large page-cache blocks, costly to allocate on a busy
// or virtual machine.
constexpr std::int64_t kAnnounceBytes = 1 << 20;

bool IsHTMLType(std::string_view content_type) {
  return strs::ToLower(content_type).find("text/html") != std::string::npos;
}

// Whether a failed answer may be worth asking again later, so that the bytes
// received so far are kept.
bool Transient(int status) { return status >= 500 || status == 408 || status == 429; }

// The validator If-Range sends: the ETag, else the date.
std::string Validator(const Partial& p) { return p.etag.empty() ? p.last_modified : p.etag; }

}  // namespace

Result<FetchedFile> FetchToFile(const sys::Context& ctx, sys::FS& fs, sys::HTTPClient& http, std::string_view url,
                                const std::string& dest, const FileOptions& opts) {
  if (Error e = upstream::CheckDownloadURL(url); !e.ok()) return e;
  const std::string host = upstream::ParseURL(url)->HostPort();
  std::unique_ptr<sys::Lock> lock;
  std::unique_ptr<sys::File> file;
  std::string tmp_name;
  std::optional<Partial> prior;
  if (opts.resume) {
    // One download at a time into the partial file.
    auto l = LockPartial(fs, dest);
    if (!l.ok()) return l.error();
    lock = std::move(*l);
    tmp_name = PartPath(dest);
    prior = LoadPartial(fs, dest, std::string(url));
    if (!prior || prior->received == 0) {
      prior.reset();
      RemovePartial(fs, dest);
    }
    auto f = fs.Append(tmp_name, 0600);
    if (!f.ok()) return f.error();
    file = std::move(*f);
  } else {
    auto tmp = fsutil::CreateTemp(fs, sys::filepath::Dir(dest), sys::filepath::Base(dest));
    if (!tmp.ok()) return tmp.error();
    file = std::move(*tmp);
    tmp_name = file->Name();
  }
  std::int64_t written = prior ? prior->received : 0;  // in the file
  // The digest is taken from the file as it fills; the bytes kept from an
  // earlier download are read again while the rest arrives.
  auto hasher = std::make_unique<ReadBackHash>(fs, tmp_name, written);
  std::int64_t announced = written;  // to the hashing side
  std::string piece;                 // what was written since, which it may take
  piece.reserve(kAnnounceBytes + (1 << 18));
  Partial record;  // what the sidecar says once the answer is known
  bool recorded = false;
  // keep: the bytes received stay for the next fetch (resumable downloads
  // only, and only when something was received).
  auto fail = [&](Error e, bool keep) -> Result<FetchedFile> {
    hasher.reset();
    if (file) file->Close().IgnoreError();
    if (opts.resume && keep && recorded && written > 0) {
      record.received = written;
      SavePartial(fs, dest, record).IgnoreError();  // at worst the next fetch starts over
    } else if (opts.resume) {
      RemovePartial(fs, dest);
      DropPartialLock(fs, dest);
    } else {
      fs.Remove(tmp_name).IgnoreError();
    }
    return e;
  };

  bool checked_head = written > 0;  // a resumed body does not start the file
  bool rejected = false;            // the answer itself is refused: nothing is kept
  bool unreadable = false;          // the file cannot be read back: nothing is kept
  std::string head;                 // the first bytes, for the HTML check
  httpclient::ProgressLine progress;
  sys::HTTPRequest req;
  req.url = std::string(url);
  req.headers = opts.headers;
  if (prior) {
    req.headers.push_back({"Range", Sprintf("bytes=%d-", static_cast<long long>(prior->received))});
    req.headers.push_back({"If-Range", Validator(*prior)});
  }
  req.ctx = ctx;
  req.max_body_bytes = opts.max_bytes;
  req.progress = progress.Callback();
  req.check_redirect = [](const std::string& next) { return upstream::CheckDownloadURL(next); };
  req.on_head = [&](const sys::HTTPResponse& resp) -> Error {
    if (resp.status < 200 || resp.status > 299 || !opts.resume) return Error();
    if (written > 0 && resp.status == 206) {
      const std::string range = resp.Header("content-range");
      if (!strs::HasPrefix(range, Sprintf("bytes %d-", static_cast<long long>(written)))) {
        rejected = true;
        return Errorf("the server sent another part of the file than asked for (%q)", range);
      }
    } else if (written > 0) {
      // The whole file again (the server ignores ranges, or it changed):
      // start over.
      hasher.reset();
      if (Error e = file->Close(); !e.ok()) return e;
      file.reset();
      auto f = fs.Create(tmp_name, 0600);
      if (!f.ok()) return f.error();
      file = std::move(*f);
      written = 0;
      announced = 0;
      piece.clear();
      hasher = std::make_unique<ReadBackHash>(fs, tmp_name, 0);
      checked_head = false;
      prior.reset();
    }
    record = Partial{std::string(url), resp.Header("etag"), resp.Header("last-modified"), written};
    if (prior && record.etag.empty() && record.last_modified.empty()) {
      record.etag = prior->etag;
      record.last_modified = prior->last_modified;
    }
    // Without a validator the rest could come from another version of the
    // file: such a download is not kept to be continued.
    if (record.etag.empty() && record.last_modified.empty()) return Error();
    recorded = SavePartial(fs, dest, record).ok();  // without it the bytes cannot be resumed
    return Error();
  };
  req.body_sink = [&](std::string_view chunk) -> Error {
    if (opts.refuse_html && !checked_head) {
      head.append(chunk.substr(0, 64 - std::min<std::size_t>(head.size(), 64)));
      if (head.size() >= 64 || chunk.empty()) checked_head = true;
      if (LooksLikeHTML(head)) {
        rejected = true;
        return Error::Of(kErrHTMLAnswer);
      }
    }
    // The client enforces the cap too; this holds it for any client.
    if (opts.max_bytes > 0 && written + static_cast<std::int64_t>(chunk.size()) > opts.max_bytes) {
      rejected = true;
      return httpclient::BodyTooLargeError(host, opts.max_bytes);
    }
    if (Error e = file->Write(chunk); !e.ok()) return e;
    // The disk starts on what has arrived, so the flush at the end is short.
    if ((written >> kFlushShift) != ((written + static_cast<std::int64_t>(chunk.size())) >> kFlushShift)) {
      file->StartFlush();
    }
    written += static_cast<std::int64_t>(chunk.size());
    piece.append(chunk);
    if (written - announced >= kAnnounceBytes) {
      hasher->Grown(written, &piece);
      piece.clear();
      announced = written;
      if (Error e = hasher->Failure(); !e.ok()) {
        unreadable = true;
        return e;
      }
    }
    return Error();
  };
  auto resp = http.Do(req);
  progress.Done();
  if (!resp.ok()) {
    const bool refused =
        rejected || unreadable || resp.error().Is(sys::kErrBodyTooLarge) || resp.error().Is(kErrHTMLAnswer);
    return fail(resp.error(), !refused);
  }
  if (resp->status == 416 && prior) {
    // The range asked for is not there (the file shrank): once more from
    // the start.
    hasher.reset();
    file->Close().IgnoreError();
    RemovePartial(fs, dest);
    lock.reset();
    return FetchToFile(ctx, fs, http, url, dest, opts);
  }
  if (resp->status < 200 || resp->status > 299) {
    return fail(Errorf("HTTP %d", resp->status), Transient(resp->status));
  }
  if (opts.refuse_html && (IsHTMLType(resp->Header("content-type")) || LooksLikeHTML(head))) {
    return fail(Error::Of(kErrHTMLAnswer), false);
  }
  hasher->Grown(written, &piece);
  // The flush runs while the hashing side reads the last bytes.
  if (Error e = file->Sync(); !e.ok()) return fail(e, false);
  Error close_err = file->Close();
  file.reset();
  if (!close_err.ok()) return fail(close_err, false);
  auto digest = hasher->Finish();
  if (!digest.ok()) return fail(digest.error(), false);

  FetchedFile got{tmp_name, *digest, written};
  if (opts.verify) {
    if (Error e = opts.verify(got); !e.ok()) return fail(e, false);
  }
  if (Error e = fs.Chmod(tmp_name, 0644); !e.ok()) return fail(e, false);
  if (Error e = fs.Rename(tmp_name, dest); !e.ok()) return fail(e, false);
  if (opts.resume) {
    RemovePartial(fs, dest);
    DropPartialLock(fs, dest);
  }
  fs.SyncDir(sys::filepath::Dir(dest)).IgnoreError();
  got.path = dest;
  return got;
}

}  // namespace gorvik::download
