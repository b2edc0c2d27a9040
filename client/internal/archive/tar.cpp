#include "client/internal/archive/extract.h"
#include "shared/base/format.h"

namespace gorvik::archive {
namespace {

// Extracts the entries of an opened tar; refusal is the prefix of the
// outside-destination message; extra_mode is or-ed into every file's bits.
Error ExtractTar(sys::FS& fs, const detail::Handle& h, const std::string& dest, std::uint32_t extra_mode,
                 const char* header_prefix, const char* refusal_prefix, const detail::FileSource* src) {
  const ArchiveAPI& api = h.api();
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return Error();
    if (rc < ARCHIVE_WARN) return Errorf("%s%w", header_prefix, detail::ArchiveError(h, src));
    const char* raw = api.archive_entry_pathname(e);
    const std::string name = raw != nullptr ? raw : "";
    const std::string target = detail::TargetFor(dest, name);
    if (target.empty()) return Errorf("%srefusing path outside destination: %s", refusal_prefix, name);
    // Hard links come back as regular files with a link target: skipped
    // like every other link.
    if (api.archive_entry_hardlink(e) != nullptr) continue;
    switch (api.archive_entry_filetype(e)) {
      case AE_IFDIR:
        if (Error err = fs.MkdirAll(target, 0755)) return err;
        break;
      case AE_IFREG:
        if (Error err = detail::WriteFile(fs, h, target, (api.archive_entry_perm(e) & 0777) | extra_mode, nullptr, src))
          return err;
        break;
      default:
        break;  // symbolic links, devices, FIFOs
    }
  }
}

}  // namespace

Error UntarGz(sys::FS& fs, sys::File& stream, const std::string& dest, bool executable) {
  auto api = LibArchive();
  if (!api) return api.error();
  detail::Handle h(**api);
  (*api)->archive_read_support_filter_gzip(h.get());
  (*api)->archive_read_support_format_tar(h.get());
  detail::FileSource src;
  src.file = &stream;
  // Opening reads the first tar header too: a failure past a good gzip
  // header is the tar's.
  const bool opened = detail::OpenFileSource(h, src) == ARCHIVE_OK;
  const bool gzip = (*api)->archive_filter_code(h.get(), 0) == ARCHIVE_FILTER_GZIP;
  if (!opened && gzip) return Errorf("targz: tar: %w", detail::ArchiveError(h, &src));
  if (!opened && src.err) return Errorf("targz: gzip: %w", src.err);
  if (!gzip) return Error::New("targz: gzip: invalid header");
  return ExtractTar(fs, h, dest, executable ? 0100 : 0, "targz: tar: ", "targz: ", &src);
}

Error UntarXZ(sys::FS& fs, std::string_view bytes, const std::string& dest) {
  auto api = LibArchive();
  if (!api) return api.error();
  detail::Handle h(**api);
  (*api)->archive_read_support_filter_xz(h.get());
  (*api)->archive_read_support_format_tar(h.get());
  if ((*api)->archive_read_open_memory(h.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return detail::ArchiveError(h);
  if ((*api)->archive_filter_code(h.get(), 0) != ARCHIVE_FILTER_XZ) return Error::New("xz: invalid header");
  return ExtractTar(fs, h, dest, 0100, "", "tar: ", nullptr);
}

}  // namespace gorvik::archive
