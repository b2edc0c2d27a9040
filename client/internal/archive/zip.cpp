#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "client/internal/archive/entries.h"
#include "client/internal/archive/extract.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::archive {

struct ZipReader::Impl {
  explicit Impl(const ArchiveAPI& api) : h(api) {}
  detail::Handle h;
  std::unique_ptr<sys::File> file;  // when reading from a file
  detail::FileSource src;
  // Opens the same archive afresh: for the pass that adds up declared sizes,
  // and for each further thread unpacking it.
  std::function<Result<std::unique_ptr<ZipReader>>()> reopen;
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipReader::~ZipReader() {
  if (impl_ && impl_->file) impl_->file->Close().IgnoreError();  // read-only: nothing to lose
}

namespace {
// A reader state on libarchive, set up for zip.
Result<std::unique_ptr<ZipReader::Impl>> NewImpl() {
  auto api = LibArchive();
  if (!api.ok()) return api.error();
  auto impl = std::make_unique<ZipReader::Impl>(**api);
  // The seekable reader walks the central directory, which alone records
  // permission bits and the entries' final state.
  (*api)->archive_read_support_format_zip_seekable(impl->h.get());
  return impl;
}
}  // namespace

Result<std::unique_ptr<ZipReader>> ZipReader::FromBytes(std::string_view bytes) {
  auto impl = NewImpl();
  if (!impl.ok()) return impl.error();
  const detail::Handle& h = (*impl)->h;
  if (h.API().archive_read_open_memory(h.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return detail::ArchiveError(h);
  (*impl)->reopen = [bytes] { return FromBytes(bytes); };
  return std::make_unique<ZipReader>(std::move(*impl));
}

Result<std::unique_ptr<ZipReader>> ZipReader::FromFile(sys::FS& fs, const std::string& path) {
  auto made = NewImpl();
  if (!made.ok()) return made.error();
  auto info = fs.Stat(path);
  if (!info.ok()) return info.error();
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  std::unique_ptr<Impl> impl = std::move(*made);
  impl->file = std::move(*f);
  impl->src.file = impl->file.get();
  impl->src.size = info->size;
  if (detail::OpenFileSource(impl->h, impl->src) != ARCHIVE_OK) {
    Error err = detail::ArchiveError(impl->h, &impl->src);
    impl->file->Close().IgnoreError();
    impl->file.reset();
    return err;
  }
  impl->reopen = [&fs, path] { return FromFile(fs, path); };
  return std::make_unique<ZipReader>(std::move(impl));
}

namespace {

// Archives declaring less than this are unpacked on one thread: a second
// reader costs another pass over the central directory and a thread.
constexpr std::int64_t kParallelFrom = std::int64_t{8} << 20;
constexpr unsigned kMaxWorkers = 2;

// What the central directory declares: the entries' sizes added up (-1
// entries, no size recorded, count as 0 here and are caught while writing),
// how many entries there are, and whether two of them land on one target
// (their order then matters, so they are unpacked one after another).
struct Listing {
  std::int64_t total = 0;
  std::size_t count = 0;
  bool shared_targets = false;
};

Result<Listing> List(ZipReader& zr, const std::string& dest) {
  const detail::Handle& h = zr.GetImpl().h;
  const ArchiveAPI& api = h.API();
  const detail::FileSource* src = zr.GetImpl().file ? &zr.GetImpl().src : nullptr;
  Listing out;
  std::unordered_set<std::string> targets;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return out;
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, src);
    out.total += std::max<std::int64_t>(0, detail::DeclaredSize(api, e));
    ++out.count;
    if (!out.shared_targets) {
      const char* raw = api.archive_entry_pathname(e);
      // Folded to lower case: on a case-insensitive filesystem "A" and "a" meet.
      std::string key = strs::ToLower(detail::TargetFor(dest, raw != nullptr ? raw : ""));
      if (!key.empty() && !targets.insert(std::move(key)).second) out.shared_targets = true;
    }
  }
}

// Unpacks the entry whose header h has just read.
Error ExtractEntry(sys::FS& fs, const detail::Handle& h, archive_entry* e, const std::string& dest, bool executable,
                   detail::Budget& budget, const detail::FileSource* src) {
  const ArchiveAPI& api = h.API();
  const char* raw = api.archive_entry_pathname(e);
  const std::string name = raw != nullptr ? raw : "";
  const std::string target = detail::TargetFor(dest, name);
  if (target.empty()) return Errorf("zip: refusing path outside destination: %s", name);
  if (Error err = detail::RefuseDeviceName("zip: ", name); !err.ok()) return err;
  if (api.archive_entry_filetype(e) == AE_IFDIR) return fs.MkdirAll(target, 0755);
  const std::uint32_t perm = (api.archive_entry_perm(e) & 0777) | (executable ? 0100 : 0);
  std::string link_text;
  const std::string* content = nullptr;
  if (api.archive_entry_filetype(e) == AE_IFLNK) {
    // A link is kept as a plain file holding its stored text; nothing
    // is created that could point outside the destination.
    const char* t = api.archive_entry_symlink(e);
    link_text = t != nullptr ? t : "";
    content = &link_text;
  }
  return detail::WriteFile(fs, h, target, perm, content, budget, src);
}

Error Extract(sys::FS& fs, ZipReader& zr, const std::string& dest, bool executable, detail::Budget& budget) {
  const detail::Handle& h = zr.GetImpl().h;
  const detail::FileSource* src = zr.GetImpl().file ? &zr.GetImpl().src : nullptr;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = h.API().archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return Error();
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, src);
    if (Error err = ExtractEntry(fs, h, e, dest, executable, budget, src); !err.ok()) return err;
  }
}

// Entries are independent streams: each worker has its own reader over the
// archive, claims the next unclaimed entry index, seeks its reader there
// (the seekable reader skips other entries' data without inflating it) and
// unpacks it. No entry past the first failed one is started, and the error
// kept is the one of the lowest entry that failed: the same error a single
// reader in directory order stops at.
class Parallel {
 public:
  Parallel(sys::FS& fs, const std::string& dest, bool executable, detail::Budget& budget, std::size_t count)
      : fs_(fs), dest_(dest), executable_(executable), budget_(budget), count_(count) {}

  Error Run(std::vector<ZipReader*> readers) {
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < readers.size(); ++i) threads.emplace_back([this, zr = readers[i]] { Work(*zr); });
    Work(*readers[0]);
    for (auto& t : threads) t.join();
    return failed_;
  }

 private:
  void Work(ZipReader& zr) {
    const detail::Handle& h = zr.GetImpl().h;
    const detail::FileSource* src = zr.GetImpl().file ? &zr.GetImpl().src : nullptr;
    std::size_t read = 0;  // headers this reader has passed
    archive_entry* e = nullptr;
    for (;;) {
      const std::size_t index = next_.fetch_add(1);
      if (index >= count_ || index > failed_at_.load()) return;
      while (read <= index) {
        const int rc = h.API().archive_read_next_header(h.get(), &e);
        ++read;
        if (rc == ARCHIVE_EOF) return Fail(index, Error::New("zip: the archive changed while it was read"));
        if (rc < ARCHIVE_WARN) return Fail(index, detail::ArchiveError(h, src));
      }
      if (Error err = ExtractEntry(fs_, h, e, dest_, executable_, budget_, src); !err.ok())
        return Fail(index, std::move(err));
    }
  }

  void Fail(std::size_t index, Error err) {
    std::lock_guard<std::mutex> lock(mu_);
    if (index >= failed_at_.load()) return;
    failed_at_.store(index);
    failed_ = std::move(err);
  }

  sys::FS& fs_;
  const std::string& dest_;
  bool executable_;
  detail::Budget& budget_;
  const std::size_t count_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> failed_at_{std::numeric_limits<std::size_t>::max()};
  std::mutex mu_;  // guards failed_
  Error failed_;
};

}  // namespace

Error Unzip(sys::FS& fs, ZipReader& zr, const std::string& dest, bool executable, const Limits& limits) {
  detail::Budget budget(fs, "zip", limits, dest);
  if (!zr.GetImpl().reopen) return budget.Undo(Extract(fs, zr, dest, executable, budget));
  auto again = zr.GetImpl().reopen();
  if (!again.ok()) return again.error();
  auto listing = List(**again, dest);
  if (!listing.ok()) return listing.error();
  again->reset();
  if (Error err = budget.Declared(listing->total); !err.ok()) return err;
  const unsigned workers = std::min<unsigned>(kMaxWorkers, std::max(1u, std::thread::hardware_concurrency()));
  if (workers < 2 || listing->count < 2 || listing->total < kParallelFrom || listing->shared_targets)
    return budget.Undo(Extract(fs, zr, dest, executable, budget));
  std::vector<std::unique_ptr<ZipReader>> extra;
  std::vector<ZipReader*> readers{&zr};
  while (readers.size() < workers) {
    auto more = zr.GetImpl().reopen();
    if (!more.ok()) return more.error();
    readers.push_back(more->get());
    extra.push_back(std::move(*more));
  }
  return budget.Undo(Parallel(fs, dest, executable, budget, listing->count).Run(std::move(readers)));
}

Error UnzipBytes(sys::FS& fs, std::string_view bytes, const std::string& dest, bool executable, const Limits& limits) {
  auto zr = ZipReader::FromBytes(bytes);
  if (!zr.ok()) return zr.error();
  return Unzip(fs, **zr, dest, executable, limits);
}

Error UnzipFile(sys::FS& fs, const std::string& archive_path, const std::string& dest, bool executable,
                const Limits& limits) {
  auto zr = ZipReader::FromFile(fs, archive_path);
  if (!zr.ok()) return zr.error();
  return Unzip(fs, **zr, dest, executable, limits);
}

// A few small entries read whole, such as the text lumps at the root of a
// pk3, without unpacking the rest.
Result<std::vector<ZipText>> ReadZipTexts(sys::FS& fs, const std::string& path,
                                          const std::function<bool(std::string_view)>& wanted, std::size_t max_bytes) {
  auto zr = ZipReader::FromFile(fs, path);
  if (!zr.ok()) return zr.error();
  const detail::Handle& h = (*zr)->GetImpl().h;
  const detail::FileSource* src = &(*zr)->GetImpl().src;
  const ArchiveAPI& api = h.API();
  std::vector<ZipText> out;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return out;
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, src);
    const char* raw = api.archive_entry_pathname(e);
    const std::string name = raw != nullptr ? raw : "";
    if (api.archive_entry_filetype(e) != AE_IFREG || !wanted(name)) continue;
    ZipText t{name, ""};
    char buf[16384];
    for (;;) {
      const la_ssize_t n = api.archive_read_data(h.get(), buf, sizeof buf);
      if (n < 0) return Errorf("zip: %s: %s: %w", path, name, detail::ArchiveError(h, src));
      if (n == 0) break;
      t.data.append(buf, static_cast<std::size_t>(n));
      if (t.data.size() > max_bytes) return Errorf("zip: %s: %s is larger than %d bytes", path, name, max_bytes);
    }
    out.push_back(std::move(t));
  }
}

}  // namespace gorvik::archive
