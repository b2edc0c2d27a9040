#include <algorithm>
#include <functional>

#include "client/internal/archive/extract.h"
#include "shared/base/format.h"

namespace gorvik::archive {

struct ZipReader::Impl {
  explicit Impl(const ArchiveAPI& api) : h(api) {}
  detail::Handle h;
  std::unique_ptr<sys::File> file;  // when reading from a file
  detail::FileSource src;
  // Opens the same archive afresh, for the pass that adds up declared sizes.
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
  if (h.api().archive_read_open_memory(h.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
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

// The sizes the central directory declares for every entry, added up; -1
// entries (no size recorded) count as 0 here and are caught while writing.
Result<std::int64_t> declaredTotal(ZipReader& zr) {
  const detail::Handle& h = zr.impl().h;
  const ArchiveAPI& api = h.api();
  const detail::FileSource* src = zr.impl().file ? &zr.impl().src : nullptr;
  std::int64_t total = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return total;
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, src);
    total += std::max<std::int64_t>(0, detail::DeclaredSize(api, e));
  }
}

Error extract(sys::FS& fs, ZipReader& zr, const std::string& dest, bool executable, detail::Budget& budget) {
  const detail::Handle& h = zr.impl().h;
  const ArchiveAPI& api = h.api();
  const detail::FileSource* src = zr.impl().file ? &zr.impl().src : nullptr;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return Error();
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, src);
    const char* raw = api.archive_entry_pathname(e);
    const std::string name = raw != nullptr ? raw : "";
    const std::string target = detail::TargetFor(dest, name);
    if (target.empty()) return Errorf("zip: refusing path outside destination: %s", name);
    if (api.archive_entry_filetype(e) == AE_IFDIR) {
      if (Error err = fs.MkdirAll(target, 0755); !err.ok()) return err;
      continue;
    }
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
    if (Error err = detail::WriteFile(fs, h, target, perm, content, budget, src); !err.ok()) return err;
  }
}

}  // namespace

Error Unzip(sys::FS& fs, ZipReader& zr, const std::string& dest, bool executable, const Limits& limits) {
  detail::Budget budget(fs, "zip", limits, dest);
  if (zr.impl().reopen) {
    auto again = zr.impl().reopen();
    if (!again.ok()) return again.error();
    auto total = declaredTotal(**again);
    if (!total.ok()) return total.error();
    if (Error err = budget.Declared(*total); !err.ok()) return err;
  }
  return budget.Undo(extract(fs, zr, dest, executable, budget));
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

}  // namespace gorvik::archive
