#include "client/internal/archive/entries.h"

#include "client/internal/archive/extract.h"

namespace gorvik::archive {

Result<std::vector<std::string>> ZipEntryNames(sys::FS& fs, const std::string& path) {
  auto api = LibArchive();
  if (!api) return api.error();
  auto info = fs.Stat(path);
  if (!info) return info.error();
  auto f = fs.Open(path);
  if (!f) return f.error();
  struct Closer {
    sys::File& f;
    ~Closer() { (void)f.Close(); }  // read-only: nothing to lose
  } closer{**f};
  detail::Handle h(**api);
  (*api)->archive_read_support_format_zip_seekable(h.get());
  detail::FileSource src;
  src.file = f->get();
  src.size = info->size;
  if (detail::OpenFileSource(h, src) != ARCHIVE_OK) return detail::ArchiveError(h, &src);
  std::vector<std::string> names;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = (*api)->archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return names;
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, &src);
    const char* raw = (*api)->archive_entry_pathname(e);
    std::string name = raw != nullptr ? raw : "";
    if ((*api)->archive_entry_filetype(e) == AE_IFDIR && (name.empty() || name.back() != '/')) name += '/';
    names.push_back(std::move(name));
  }
}

}  // namespace gorvik::archive
