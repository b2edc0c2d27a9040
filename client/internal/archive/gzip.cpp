/*
 * Decompresses a single gzip file through libarchive's raw format, which presents the whole stream
 * as one entry, and passes each chunk to the caller's sink. Chunks delivered before a failure are
 * not taken back.
 */
#include "client/internal/archive/gzip.h"

#include "client/internal/archive/extract.h"
#include "client/internal/fsutil/fsutil.h"
#include "shared/base/format.h"

namespace gorvik::archive {

Error GunzipFile(sys::FS& fs, const std::string& path, std::int64_t max_bytes,
                 const std::function<Error(std::string_view)>& sink) {
  auto api = LibArchive();
  if (!api.ok()) return api.error();
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  fsutil::ReadCloser closer(**f);
  detail::Handle h(**api);
  (*api)->archive_read_support_filter_gzip(h.get());
  (*api)->archive_read_support_format_raw(h.get());
  detail::FileSource src;
  src.file = f->get();
  // Builds its message from the handle's last error, so it has to run right after the call that
  // failed.
  auto fail = [&] { return Errorf("gzip: %s: %w", path, detail::ArchiveError(h, &src)); };
  if (detail::OpenFileSource(h, src) != ARCHIVE_OK) return fail();
  archive_entry* e = nullptr;
  if ((*api)->archive_read_next_header(h.get(), &e) != ARCHIVE_OK) return fail();
  // The raw reader takes any bytes; only a real gzip stream is accepted.
  if ((*api)->archive_filter_code(h.get(), 0) != ARCHIVE_FILTER_GZIP) {
    return Errorf("gzip: %s: not a gzip stream", path);
  }
  std::string buf(1 << 16, '\0');
  std::int64_t total = 0;
  for (;;) {
    const la_ssize_t n = (*api)->archive_read_data(h.get(), buf.data(), buf.size());
    if (n < 0) return fail();
    if (n == 0) return Error();
    total += n;
    // Checked before the sink runs, so the sink never gets more than max_bytes: with a cap of
    // 1000, a first chunk of 65536 bytes fails undelivered. Exactly max_bytes passes.
    if (max_bytes > 0 && total > max_bytes) return Errorf("gzip: %s: more than %d bytes decompressed", path, max_bytes);
    if (Error err = sink(std::string_view(buf.data(), static_cast<std::size_t>(n))); !err.ok()) return err;
  }
}

}  // namespace gorvik::archive
