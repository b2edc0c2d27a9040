// The archive's own index, used when the API cannot be: "fullsort.gz" at a
// mirror's base, one file a line ("YYYY/MM/DD <size> <path>", newest first).
#include <array>

#include "client/internal/archive/gzip.h"
#include "client/internal/download/fetch.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wads/source/idgames/idgames.h"
#include "client/internal/wads/source/idgames/internal.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/idgames/idgames.h"

namespace gorvik::wads::source::idgames {
namespace {

constexpr std::int64_t kMaxIndexBytes = std::int64_t{64} << 20;
constexpr std::int64_t kMaxIndexText = std::int64_t{256} << 20;
// Carried by the error of a cached index that cannot be read.
constexpr Sentinel kErrBadIndex{"damaged archive index"};
constexpr std::size_t kDescribed = 10;

struct Hit {
  std::string dir, filename, year;
};

// 0 exact stem, 1 stem prefix, 2 stem substring, 3 directory substring;
// -1 no match.
int Rank(std::string_view stem, std::string_view dir, std::string_view query) {
  if (stem == query) return 0;
  if (strs::HasPrefix(stem, query)) return 1;
  if (strs::Contains(stem, query)) return 2;
  if (strs::Contains(dir, query)) return 3;
  return -1;
}

}  // namespace

Result<std::string> Idgames::EnsureIndex(const sys::Context& ctx) {
  const std::string path = sys::filepath::Join(opts_.cache_dir, kIndexFile);
  const std::string stamp = path + ".fetched";
  const bool have = fs_.Stat(path).ok();
  if (have) {
    sys::TimePoint when;
    auto text = fs_.ReadFile(stamp);
    if (text.ok() && sys::ParseRFC3339(std::string(strs::TrimSpace(*text)), &when) && clock_.Now() >= when &&
        clock_.Now() - when < kIndexMaxAge) {
      return path;
    }
  }
  if (Error err = fs_.MkdirAll(opts_.cache_dir, 0755); !err.ok()) return err;
  Error last = Error::New("no mirrors configured");
  for (std::size_t i = 0; i < opts_.mirrors.size(); ++i) {
    const std::string& base = opts_.mirrors[i];
    download::FileOptions fo;
    fo.max_bytes = kMaxIndexBytes;
    fo.refuse_html = true;
    fo.headers = {{"User-Agent", opts_.user_agent}};
    // The whole stream must unpack, within the cap, before it replaces the
    // cached index: a cut-off or oversized copy from one mirror must not
    // break every search until the next day.
    fo.verify = [&](const download::FetchedFile& f) -> Error {
      return archive::GunzipFile(fs_, f.path, kMaxIndexText, [](std::string_view) { return Error(); });
    };
    auto got = download::FetchToFile(ctx, fs_, client_, base + "fullsort.gz", path, fo);
    if (got.ok()) {
      preferred_ = i;
      fsutil::WriteFileAtomic(fs_, stamp, sys::FormatRFC3339(clock_.Now()) + "\n", 0644).IgnoreError();
      return path;
    }
    last = Errorf("%sfullsort.gz: %w", base, got.error());
    if (internal::Stopped(ctx, last)) return last;
    if (i + 1 < opts_.mirrors.size()) internal::NoteMirrorFailure(opts_.warn, base + "fullsort.gz", last);
  }
  if (have) return path;  // an older index beats none
  return Errorf("idgames index: all mirrors failed: %w", last);
}

Result<std::vector<Match>> Idgames::SearchIndex(const sys::Context& ctx, const std::string& raw_query) {
  auto found = SearchIndexOnce(ctx, raw_query);
  if (found.ok() || !found.error().Is(kErrBadIndex)) return found;
  // A cached index that cannot be read is dropped and fetched again.
  const std::string path = sys::filepath::Join(opts_.cache_dir, kIndexFile);
  fs_.Remove(path).IgnoreError();
  fs_.Remove(path + ".fetched").IgnoreError();
  return SearchIndexOnce(ctx, raw_query);
}

Result<std::vector<Match>> Idgames::SearchIndexOnce(const sys::Context& ctx, const std::string& raw_query) {
  const std::string query = strs::ToLower(strs::TrimSpace(raw_query));
  auto index = EnsureIndex(ctx);
  if (!index.ok()) return Errorf("idgames search %q: the API is unavailable and %w", raw_query, index.error());

  // The best 100 of each rank are kept while the index streams by.
  std::array<std::vector<Hit>, 4> ranks;
  std::string pending;
  auto line = [&](std::string_view l) {
    const auto entry = gorvik::idgames::ParseIndexLine(l);
    if (!entry) return;
    const std::string& path = entry->path;
    if (strs::HasPrefix(path, "incoming/") || strs::HasPrefix(path, "newstuff/")) return;
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string filename = path.substr(dir.size());
    const std::string stem = strs::ToLower(filename.substr(0, filename.size() - 4));
    const int r = Rank(stem, strs::ToLower(dir), query);
    if (r < 0 || ranks[r].size() >= internal::kMaxMatches) return;
    ranks[r].push_back({dir, filename, entry->date.substr(0, 4)});
  };
  Error err = archive::GunzipFile(fs_, *index, kMaxIndexText, [&](std::string_view chunk) -> Error {
    pending.append(chunk);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      line(std::string_view(pending).substr(start, nl - start));
    }
    pending.erase(0, start);
    return Error();
  });
  if (!err.ok()) {
    return Error::Tagged(Sprintf("idgames search %q: read archive index %s: %v", raw_query, *index, err), kErrBadIndex);
  }
  if (!pending.empty()) line(pending);

  std::vector<Match> out;
  for (const auto& hits : ranks) {
    for (const Hit& h : hits) {
      if (out.size() >= internal::kMaxMatches) break;
      gorvik::idgames::TextInfo info;
      if (out.size() < kDescribed) info = Describe(ctx, h.dir, h.filename).value_or(gorvik::idgames::TextInfo{});
      out.push_back(internal::Described(info, h.dir, h.filename, h.year));
    }
  }
  return out;
}

}  // namespace gorvik::wads::source::idgames
