#include "client/internal/archive/extract.h"
#include "shared/base/format.h"

namespace gorvik::archive {

struct ZipReader::Impl {
  detail::Handle h;
  std::unique_ptr<sys::File> file;  // when reading from a file
  detail::FileSource src;
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ZipReader::~ZipReader() {
  if (impl_ && impl_->file) (void)impl_->file->Close();  // read-only: nothing to lose
}

namespace {
void SupportZip(::archive* a) {
  // The seekable reader walks the central directory, which alone records
  // permission bits and the entries' final state.
  archive_read_support_format_zip_seekable(a);
}
}  // namespace

Result<std::unique_ptr<ZipReader>> ZipReader::FromBytes(std::string_view bytes) {
  auto impl = std::make_unique<Impl>();
  ::archive* a = impl->h.get();
  SupportZip(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return detail::ArchiveError(a);
  return std::make_unique<ZipReader>(std::move(impl));
}

Result<std::unique_ptr<ZipReader>> ZipReader::FromFile(sys::FS& fs, const std::string& path) {
  auto info = fs.Stat(path);
  if (!info) return info.error();
  auto f = fs.Open(path);
  if (!f) return f.error();
  auto impl = std::make_unique<Impl>();
  impl->file = std::move(*f);
  impl->src.file = impl->file.get();
  impl->src.size = info->size;
  ::archive* a = impl->h.get();
  SupportZip(a);
  if (detail::OpenFileSource(a, impl->src) != ARCHIVE_OK) {
    Error err = detail::ArchiveError(a, &impl->src);
    (void)impl->file->Close();
    impl->file.reset();
    return err;
  }
  return std::make_unique<ZipReader>(std::move(impl));
}

Error Unzip(sys::FS& fs, ZipReader& zr, const std::string& dest, bool executable) {
  ::archive* a = zr.impl().h.get();
  const detail::FileSource* src = zr.impl().file ? &zr.impl().src : nullptr;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return Error();
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(a, src);
    const char* raw = archive_entry_pathname(e);
    const std::string name = raw != nullptr ? raw : "";
    const std::string target = detail::TargetFor(dest, name);
    if (target.empty()) return Errorf("zip: refusing path outside destination: %s", name);
    if (archive_entry_filetype(e) == AE_IFDIR) {
      if (Error err = fs.MkdirAll(target, 0755)) return err;
      continue;
    }
    const std::uint32_t perm = (archive_entry_perm(e) & 0777) | (executable ? 0100 : 0);
    std::string link_text;
    const std::string* content = nullptr;
    if (archive_entry_filetype(e) == AE_IFLNK) {
      // A link is kept as a plain file holding its stored text; nothing
      // is created that could point outside the destination.
      const char* t = archive_entry_symlink(e);
      link_text = t != nullptr ? t : "";
      content = &link_text;
    }
    if (Error err = detail::WriteFile(fs, a, target, perm, content, src)) return err;
  }
}

Error UnzipBytes(sys::FS& fs, std::string_view bytes, const std::string& dest, bool executable) {
  auto zr = ZipReader::FromBytes(bytes);
  if (!zr) return zr.error();
  return Unzip(fs, **zr, dest, executable);
}

Error UnzipFile(sys::FS& fs, const std::string& archive_path, const std::string& dest, bool executable) {
  auto zr = ZipReader::FromFile(fs, archive_path);
  if (!zr) return zr.error();
  return Unzip(fs, **zr, dest, executable);
}

}  // namespace gorvik::archive
