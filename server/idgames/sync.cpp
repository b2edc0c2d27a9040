#include <zlib.h>

#include <ostream>
#include <thread>

#include "server/idgames/idgames.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::idgames {
namespace {

constexpr long long kMaxIndexGz = 64LL << 20;
constexpr std::size_t kMaxIndexText = 256u << 20;
constexpr long long kMaxTxt = 256LL << 10;

// zlib, not libarchive: a single gzip member into memory, with a cap.
Result<std::string> Gunzip(std::string_view gz) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Error::New("gunzip: zlib failed to start");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[1 << 15];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > kMaxIndexText) rc = Z_MEM_ERROR;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return Error::New("gunzip: not a complete gzip stream");
  return out;
}

std::string TxtPath(const std::string& zip) { return zip.substr(0, zip.size() - 4) + ".txt"; }

std::string Join(const std::string& base, const std::string& path) {
  return strs::HasSuffix(base, "/") ? base + path : base + "/" + path;
}

}  // namespace

Error Sync(Index& index, const SyncOptions& opts) {
  auto say = [&](const std::string& line) {
    if (opts.progress) *opts.progress << line << std::endl;
  };
  // The index from the first mirror that serves a whole one.
  std::vector<std::string> failures;
  std::string mirror;
  std::vector<IndexLine> lines;
  for (const auto& m : opts.mirrors) {
    fetch::Limits limits = opts.limits;
    limits.max_bytes = kMaxIndexGz;
    auto gz = fetch::Get(Join(m, "fullsort.gz"), limits);
    Result<std::string> text = gz.ok() ? Gunzip(*gz) : Result<std::string>(gz.error());
    if (text.ok()) lines = ParseIndex(*text);
    if (text.ok() && !lines.empty()) {
      mirror = m;
      break;
    }
    failures.push_back(text.ok() ? Sprintf("%s: no files in the index", m) : text.error().message());
    std::this_thread::sleep_for(opts.pause);
  }
  if (mirror.empty()) return Errorf("idgames sync: no mirror served an index: %s", strs::Join(failures, "; "));
  auto ch = index.Apply(lines);
  if (!ch.ok()) return ch.error();
  say(Sprintf("idgames sync: %d files in the index of %s: %d new or changed, %d removed, %d unchanged", lines.size(),
              mirror, ch->changed, ch->removed, ch->unchanged));

  // Text files, one at a time; what is read is recorded at once, so an
  // interrupted sync goes on where it stopped.
  long long read = 0;
  long long missing = 0;
  for (;;) {
    auto pending = index.Pending(100);
    if (!pending.ok()) return pending.error();
    if (pending->empty()) break;
    for (const auto& path : *pending) {
      std::this_thread::sleep_for(opts.pause);
      fetch::Limits limits = opts.limits;
      limits.max_bytes = kMaxTxt;
      auto txt = fetch::Get(Join(mirror, TxtPath(path)), limits);
      if (txt.ok()) {
        if (Error e = index.SetTxt(path, ParseTxt(*txt)); !e.ok()) return e;
        ++read;
      } else if (txt.error().Is(fetch::kErrNotFound)) {
        if (Error e = index.SetTxt(path, std::nullopt); !e.ok()) return e;
        ++missing;
      } else {
        return Errorf("idgames sync: %w (run the sync again to go on)", txt.error());
      }
    }
  }
  say(Sprintf("idgames sync: read %d text files, %d without one", read, missing));
  return Error();
}

}  // namespace gorvik::server::idgames
