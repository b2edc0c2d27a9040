/*
 * Fetches the gzipped index from the first mirror that serves a usable one, hands it to the Index,
 * then fetches the text file of each path the Index reports as pending. Sync drives the run:
 * ReadIndex unpacks and parses the download, with Lines cutting the byte stream into lines, and
 * the result goes to Apply before Pending is first asked. How far a run has come is kept in the
 * Index, not here, so an outcome is recorded there before the next request is made.
 */
#include <zlib.h>

#include <ostream>
#include <thread>

#include "server/idgames/idgames.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::idgames {
namespace {

// A line longer than this is no index line; its bytes are skipped.
constexpr std::size_t kMaxLine = 4096;
// The skipped text files named in the report.
constexpr std::size_t kNamedFailures = 5;

// Swaps the last four characters for ".txt", so "maps/a.zip" gives "maps/a.txt"; the path must end
// in a dot and three letters.
std::string TxtPath(const std::string& zip) { return zip.substr(0, zip.size() - 4) + ".txt"; }

std::string Join(const std::string& base, const std::string& path) {
  return strs::HasSuffix(base, "/") ? base + path : base + "/" + path;
}

// Splits a stream of bytes into lines, none kept longer than kMaxLine.
class Lines {
 public:
  // A line may span chunks: fed "ab" and then "c\nd", the first call only stores "ab", the second
  // passes on "abc" and keeps "d". The view given to line points into pending_, so it is valid
  // only during that call.
  template <class Fn>
  void Feed(std::string_view chunk, Fn&& line) {
    for (std::size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
      Append(chunk.substr(0, nl));
      if (!overlong_) line(std::string_view(pending_));
      pending_.clear();
      overlong_ = false;
    }
    Append(chunk);
  }
  template <class Fn>
  void Finish(Fn&& line) {
    if (!pending_.empty() && !overlong_) line(std::string_view(pending_));
    pending_.clear();
  }

 private:
  void Append(std::string_view part) {
    if (overlong_) return;
    // Bytes kept from earlier chunks count too: 4000 held plus 100 new ones exceed 4096, so both
    // are dropped, and overlong_ keeps the rest of the line out until Feed meets its newline.
    if (pending_.size() + part.size() > kMaxLine) {
      overlong_ = true;
      pending_.clear();
      return;
    }
    pending_.append(part);
  }
  std::string pending_;
  bool overlong_ = false;
};

}  // namespace

Result<std::vector<IndexLine>> ReadIndex(std::string_view gz, long long* refused, std::string* refused_example) {
  *refused = 0;
  refused_example->clear();
  std::vector<IndexLine> out;
  bool too_many = false;
  auto take = [&](std::string_view line) {
    if (auto l = gorvik::idgames::ParseIndexLine(line)) {
      if (out.size() >= kMaxIndexFiles) {
        too_many = true;
      } else {
        out.push_back(std::move(*l));
      }
    } else if (strs::HasSuffix(strs::ToLower(strs::TrimSpace(line)), ".zip")) {
      // Only lines ending in ".zip" count as refused; others that do not parse are passed over
      // without a count.
      if ((*refused)++ == 0) *refused_example = strs::ReplaceControls(strs::TrimSpace(line).substr(0, 200));
    }
  };
  // zlib, not libarchive: one gzip member, unpacked as it streams by.
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Error::New("gunzip: zlib failed to start");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  Lines lines;
  long long unpacked = 0;
  char buf[1 << 15];
  int rc = Z_OK;
  while (rc == Z_OK && !too_many) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t got = sizeof buf - zs.avail_out;
    unpacked += static_cast<long long>(got);
    // Tested before Feed, so the chunk that crosses the limit is not parsed.
    if (unpacked > kMaxIndexText) break;
    lines.Feed(std::string_view(buf, got), take);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  // Both limits are tested before rc: stopping on one can leave rc at Z_OK, which the last test
  // would report as an incomplete stream.
  if (unpacked > kMaxIndexText) return Errorf("the index unpacks to more than %d bytes", kMaxIndexText);
  if (too_many) return Errorf("the index lists more than %d files", kMaxIndexFiles);
  if (rc != Z_STREAM_END) return Error::New("the index is not a complete gzip stream");
  // Delivers a last line that has no newline, and only once the stream is known to be complete.
  lines.Finish(take);
  return out;
}

Error Sync(Index& index, const SyncOptions& opts) {
  auto say = [&](const std::string& line) {
    if (opts.progress) *opts.progress << line << std::endl;
  };
  // The index from the first mirror that serves a whole one.
  std::vector<std::string> failures;
  std::string mirror;
  std::vector<IndexLine> lines;
  long long refused = 0;
  std::string refused_example;
  for (const auto& m : opts.mirrors) {
    fetch::Limits limits = opts.limits;
    limits.max_bytes = kMaxIndexGz;
    const std::string url = Join(m, "fullsort.gz");
    auto gz = fetch::Get(url, limits);
    // A failed download is put into the same result type, so one test below covers both failures.
    auto read = gz.ok() ? ReadIndex(*gz, &refused, &refused_example) : Result<std::vector<IndexLine>>(gz.error());
    if (read.ok() && !read->empty()) {
      lines = std::move(*read);
      mirror = m;
      break;
    }
    failures.push_back(read.ok() ? Sprintf("%s: no files in the index", m)
                       : gz.ok() ? Sprintf("%s: %v", url, read.error())
                                 : read.error().message());
    std::this_thread::sleep_for(opts.pause);
  }
  // mirror is set only together with lines, so empty means that no mirror in the list worked or
  // that the list was empty.
  if (mirror.empty()) return Errorf("idgames sync: no mirror served an index: %s", strs::Join(failures, "; "));
  auto ch = index.Apply(lines);
  if (!ch.ok()) return ch.error();
  say(Sprintf("idgames sync: %d files in the index of %s: %d new or changed, %d removed, %d unchanged", lines.size(),
              mirror, ch->changed, ch->removed, ch->unchanged));
  if (refused > 0) {
    say(Sprintf("idgames sync: skipped %d index lines whose path is not a plain archive path, such as %q", refused,
                refused_example));
  }

  // Text files, one at a time; what is read is recorded at once, so an
  // interrupted sync goes on where it stopped.
  long long read = 0;
  long long missing = 0;
  long long skipped = 0;
  std::vector<std::string> reasons;  // of the first kNamedFailures skipped
  // Ends only when Pending returns nothing, so each branch that goes on has to record its path
  // first.
  for (;;) {
    auto pending = index.Pending(100);
    if (!pending.ok()) return pending.error();
    if (pending->empty()) break;
    for (const auto& path : *pending) {
      std::this_thread::sleep_for(opts.pause);
      fetch::Limits limits = opts.limits;
      limits.max_bytes = kMaxTxt;
      auto txt = fetch::Get(Join(mirror, TxtPath(path)), limits);
      Error recorded;
      if (txt.ok()) {
        recorded = index.SetTxt(path, gorvik::idgames::ParseTextFile(*txt));
        ++read;
      } else if (txt.error().Is(fetch::kErrNotFound)) {
        recorded = index.SetTxt(path, std::nullopt);
        ++missing;
      } else if (txt.error().Is(fetch::kErrRefused)) {
        // This file's fault, not the mirror's: skipped for good (until it
        // changes), so that it never stops a run again.
        recorded = index.SetTxtUnreadable(path);
        if (reasons.size() < kNamedFailures) reasons.push_back(strs::ReplaceControls(txt.error().message()));
        ++skipped;
      } else {
        // Other errors end the run with this path unrecorded; the paths before it keep their
        // results.
        return Errorf("idgames sync: %w (run the sync again to go on)", txt.error());
      }
      if (!recorded.ok()) return recorded;
    }
  }
  say(Sprintf("idgames sync: read %d text files, %d without one", read, missing));
  if (skipped > 0) {
    say(Sprintf("idgames sync: skipped %d text files that cannot be read (not asked for again until they change): %s%s",
                skipped, strs::Join(reasons, "; "), skipped > static_cast<long long>(reasons.size()) ? "; ..." : ""));
  }
  return Error();
}

}  // namespace gorvik::server::idgames
