/*
 * Extracts tar archives compressed with gzip or xz. Both ways end in ExtractTar, which walks the
 * entries of an opened handle, and both pass its result through Budget::Undo. An xz source can be
 * opened again, so a first pass adds up the declared sizes before anything is written; the gzip
 * stream is read once, so only the running count limits it.
 */
#include <algorithm>
#include <functional>

#include "client/internal/archive/extract.h"
#include "shared/base/format.h"

namespace gorvik::archive {
namespace detail {

// Stops at the first error; entries already extracted stay unless the caller's Undo removes them.
// The name checks come before the link test, so even a link that would be skipped fails the
// extraction when its name leaves dest.
Error ExtractTar(sys::FS& fs, const detail::Handle& h, const std::string& dest, std::uint32_t extra_mode,
                 const char* header_prefix, const char* refusal_prefix, detail::Budget& budget,
                 const detail::FileSource* src) {
  const ArchiveAPI& api = h.API();
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return Error();
    // ARCHIVE_WARN still delivers a usable entry, so only results below it end the walk.
    if (rc < ARCHIVE_WARN) return Errorf("%s%w", header_prefix, detail::ArchiveError(h, src));
    const char* raw = api.archive_entry_pathname(e);
    const std::string name = raw != nullptr ? raw : "";
    const std::string target = detail::TargetFor(dest, name);
    if (target.empty()) return Errorf("%srefusing path outside destination: %s", refusal_prefix, name);
    if (Error err = detail::RefuseDeviceName(refusal_prefix, name); !err.ok()) return err;
    // Hard links come back as regular files with a link target: skipped
    // like every other link.
    if (api.archive_entry_hardlink(e) != nullptr) continue;
    switch (api.archive_entry_filetype(e)) {
      case AE_IFDIR:
        if (Error err = fs.MkdirAll(target, 0755); !err.ok()) return err;
        break;
      case AE_IFREG:
        // The mask drops setuid, setgid and sticky bits: 04644 with extra_mode 0100 becomes 0744.
        if (Error err =
                detail::WriteFile(fs, h, target, (api.archive_entry_perm(e) & 0777) | extra_mode, nullptr, budget, src);
            !err.ok())
          return err;
        break;
      default:
        break;  // symbolic links, devices, FIFOs
    }
  }
}

}  // namespace detail

namespace {

// An xz-compressed tar opened on h, from memory or from a file.
struct XZSource {
  std::string_view bytes;  // when reading from memory
  sys::FS* fs = nullptr;   // when reading from a file
  std::string path;
  std::unique_ptr<sys::File> file;
  detail::FileSource src;

  XZSource() = default;
  // Moving is fine only before Open, which gives libarchive the address of src. The declared
  // destructor would otherwise suppress this constructor.
  XZSource(XZSource&&) = default;
  XZSource& operator=(XZSource&&) = delete;

  Error Open(const detail::Handle& h) {
    const ArchiveAPI& api = h.API();
    api.archive_read_support_filter_xz(h.get());
    api.archive_read_support_format_tar(h.get());
    if (fs != nullptr) {
      auto f = fs->Open(path);
      if (!f.ok()) return f.error();
      file = std::move(*f);
      src.file = file.get();
      if (detail::OpenFileSource(h, src) != ARCHIVE_OK) return detail::ArchiveError(h, &src);
    } else if (api.archive_read_open_memory(h.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
      return detail::ArchiveError(h);
    }
    // The tar reader also accepts an uncompressed tar, so the filter is checked to insist on xz.
    if (api.archive_filter_code(h.get(), 0) != ARCHIVE_FILTER_XZ) return Error::New("xz: invalid header");
    return Error();
  }
  // Null for a memory source, which has no file error to report; ArchiveError then uses
  // libarchive's text.
  const detail::FileSource* Src() const { return file ? &src : nullptr; }
  ~XZSource() {
    if (file) file->Close().IgnoreError();  // read-only: nothing to lose
  }
};

// The sizes the tar headers declare, added up (the data is decompressed
// and skipped, nothing is written).
Result<std::int64_t> DeclaredTotal(const ArchiveAPI& api, XZSource& in) {
  detail::Handle h(api);
  if (Error err = in.Open(h); !err.ok()) return err;
  std::int64_t total = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) return total;
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, in.Src());
    // Counts just what ExtractTar would write. A size the header leaves out is -1 and adds 0;
    // Budget::Add still counts its bytes later.
    if (api.archive_entry_filetype(e) == AE_IFREG && api.archive_entry_hardlink(e) == nullptr) {
      total += std::max<std::int64_t>(0, detail::DeclaredSize(api, e));
    }
  }
}

// Calls source once per pass, because a handle only moves forward through the archive. Errors
// before ExtractTar skip Undo, as nothing has been written yet.
Error UntarXZFrom(sys::FS& fs, const std::function<XZSource()>& source, const std::string& dest, const Limits& limits) {
  auto api = LibArchive();
  if (!api.ok()) return api.error();
  detail::Budget budget(fs, "tar", limits, dest);
  {
    XZSource first = source();
    auto total = DeclaredTotal(**api, first);
    if (!total.ok()) return total.error();
    if (Error err = budget.Declared(*total); !err.ok()) return err;
  }
  // Declared before h, so the handle is freed before the file under it is closed.
  XZSource in = source();
  detail::Handle h(**api);
  if (Error err = in.Open(h); !err.ok()) return err;
  return budget.Undo(detail::ExtractTar(fs, h, dest, 0100, "", "tar: ", budget, in.Src()));
}

}  // namespace

// Leaves stream open for the caller, and reads it from its current position without seeking.
Error UntarGz(sys::FS& fs, sys::File& stream, const std::string& dest, bool executable, const Limits& limits) {
  auto api = LibArchive();
  if (!api.ok()) return api.error();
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
  // A failed read may leave the format undetected, so the file's error is reported ahead of
  // "invalid header". An uncompressed tar opens well and is turned away by the next check.
  if (!opened && !src.err.ok()) return Errorf("targz: gzip: %w", src.err);
  if (!gzip) return Error::New("targz: gzip: invalid header");
  detail::Budget budget(fs, "targz", limits, dest);
  return budget.Undo(detail::ExtractTar(fs, h, dest, executable ? 0100 : 0, "targz: tar: ", "targz: ", budget, &src));
}

// The bytes are viewed, not copied, and must stay valid until this returns.
Error UntarXZ(sys::FS& fs, std::string_view bytes, const std::string& dest, const Limits& limits) {
  return UntarXZFrom(
      fs,
      [bytes] {
        XZSource s;
        s.bytes = bytes;
        return s;
      },
      dest, limits);
}

// The file is opened by path once for each pass.
Error UntarXZFile(sys::FS& fs, const std::string& archive_path, const std::string& dest, const Limits& limits) {
  return UntarXZFrom(
      fs,
      [&fs, &archive_path] {
        XZSource s;
        s.fs = &fs;
        s.path = archive_path;
        return s;
      },
      dest, limits);
}

}  // namespace gorvik::archive
