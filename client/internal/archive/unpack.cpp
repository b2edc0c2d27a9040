// 7-Zip and RAR archives, read through libarchive like zip and tar.
#include <algorithm>

#include "client/internal/archive/extract.h"
#include "shared/base/format.h"

namespace gorvik::archive {
namespace {

// A 7-Zip or RAR file opened on a handle; seekable, as 7-Zip keeps its
// directory at the end.
struct Opened {
  std::unique_ptr<sys::File> file;
  detail::FileSource src;
  ~Opened() {
    if (file) file->Close().IgnoreError();  // read-only: nothing to lose
  }
};

Error Open(sys::FS& fs, const detail::Handle& h, const std::string& path, Opened& o) {
  const ArchiveAPI& api = h.API();
  api.archive_read_support_format_7zip(h.get());
  api.archive_read_support_format_rar(h.get());
  api.archive_read_support_format_rar5(h.get());
  auto info = fs.Stat(path);
  if (!info.ok()) return info.error();
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  o.file = std::move(*f);
  o.src.file = o.file.get();
  o.src.size = info->size;
  if (detail::OpenFileSource(h, o.src) != ARCHIVE_OK) return detail::ArchiveError(h, &o.src);
  return Error();
}

struct Declared {
  std::int64_t total = 0;
  const char* prefix = "archive";  // "7z" or "rar", for the messages
};

// The sizes the headers declare for regular files, added up (the data is
// skipped, nothing is written), and which format it is.
Result<Declared> DeclaredTotal(sys::FS& fs, const ArchiveAPI& api, const std::string& path) {
  detail::Handle h(api);
  Opened o;
  if (Error err = Open(fs, h, path, o); !err.ok()) return err;
  Declared d;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = api.archive_read_next_header(h.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return detail::ArchiveError(h, &o.src);
    if (api.archive_entry_filetype(e) == AE_IFREG && api.archive_entry_hardlink(e) == nullptr) {
      d.total += std::max<std::int64_t>(0, detail::DeclaredSize(api, e));
    }
  }
  const int format = api.archive_format(h.get()) & ARCHIVE_FORMAT_BASE_MASK;
  if (format == ARCHIVE_FORMAT_7ZIP) d.prefix = "7z";
  if (format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5) d.prefix = "rar";
  return d;
}

}  // namespace

Kind Sniff(std::string_view head) {
  if (head.size() >= 4 && head[0] == 'P' && head[1] == 'K' &&
      ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8))) {
    return Kind::kZip;
  }
  if (head.starts_with(std::string_view("Rar!\x1a\x07", 6))) return Kind::kRar;
  if (head.starts_with(std::string_view("7z\xBC\xAF\x27\x1C", 6))) return Kind::k7z;
  return Kind::kUnknown;
}

Error Unpack7zOrRar(sys::FS& fs, const std::string& archive_path, const std::string& dest, const Limits& limits) {
  auto api = LibArchive();
  if (!api.ok()) return api.error();
  auto declared = DeclaredTotal(fs, **api, archive_path);
  if (!declared.ok()) return declared.error();
  const std::string prefix = declared->prefix;
  detail::Budget budget(fs, prefix, limits, dest);
  if (Error err = budget.Declared(declared->total); !err.ok()) return err;
  detail::Handle h(**api);
  Opened o;
  if (Error err = Open(fs, h, archive_path, o); !err.ok()) return err;
  const std::string refusal = prefix + ": ";
  // Files are at least readable and writable by their owner: these formats
  // often record no permission bits at all.
  return budget.Undo(detail::ExtractTar(fs, h, dest, 0600, "", refusal.c_str(), budget, &o.src));
}

}  // namespace gorvik::archive
