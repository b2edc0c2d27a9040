// Windows: libarchive is linked in (static). Entry names are taken through
// the wide-character getter and handed on as UTF-8: the narrow one gives the
// ANSI code page's text, or nothing for names outside it. Names stored as
// raw UTF-8 without the archive marking them so are read as UTF-8.
#include <string>

#include "client/internal/archive/archive_api.h"
#include "client/internal/sys/wide_windows.h"

namespace gorvik::archive {
namespace {

// Reads names as UTF-8 unless the archive says otherwise.
int SupportZip(::archive* a) {
  const int rc = ::archive_read_support_format_zip_seekable(a);
  if (rc == ARCHIVE_OK) ::archive_read_set_format_option(a, "zip", "hdrcharset", "UTF-8");
  return rc;
}

int SupportTar(::archive* a) {
  const int rc = ::archive_read_support_format_tar(a);
  if (rc == ARCHIVE_OK) ::archive_read_set_format_option(a, "tar", "hdrcharset", "UTF-8");
  return rc;
}

// The text stays valid until the next call on this thread; callers copy it
// at once.
const char* Utf8(const wchar_t* w) {
  thread_local std::string buf;
  if (w == nullptr) return nullptr;
  buf = sys::win::Narrow(w);
  return buf.c_str();
}

const char* PathnameUtf8(archive_entry* e) { return Utf8(::archive_entry_pathname_w(e)); }
const char* HardlinkUtf8(archive_entry* e) { return Utf8(::archive_entry_hardlink_w(e)); }
const char* SymlinkUtf8(archive_entry* e) { return Utf8(::archive_entry_symlink_w(e)); }

ArchiveAPI Linked() {
  ArchiveAPI a;
  a.archive_read_new = ::archive_read_new;
  a.archive_read_free = ::archive_read_free;
  a.archive_read_support_filter_gzip = ::archive_read_support_filter_gzip;
  a.archive_read_support_filter_xz = ::archive_read_support_filter_xz;
  a.archive_read_support_format_tar = SupportTar;
  a.archive_read_support_format_zip_seekable = SupportZip;
  a.archive_read_support_format_raw = ::archive_read_support_format_raw;
  a.archive_read_support_format_7zip = ::archive_read_support_format_7zip;
  a.archive_read_support_format_rar = ::archive_read_support_format_rar;
  a.archive_read_support_format_rar5 = ::archive_read_support_format_rar5;
  a.archive_format = ::archive_format;
  a.archive_read_set_read_callback = ::archive_read_set_read_callback;
  a.archive_read_set_seek_callback = ::archive_read_set_seek_callback;
  a.archive_read_set_callback_data = ::archive_read_set_callback_data;
  a.archive_read_open1 = ::archive_read_open1;
  a.archive_read_open_memory = ::archive_read_open_memory;
  a.archive_read_next_header = ::archive_read_next_header;
  a.archive_read_data = ::archive_read_data;
  a.archive_filter_code = ::archive_filter_code;
  a.archive_error_string = ::archive_error_string;
  a.archive_entry_pathname = PathnameUtf8;
  a.archive_entry_hardlink = HardlinkUtf8;
  a.archive_entry_symlink = SymlinkUtf8;
  a.archive_entry_filetype = ::archive_entry_filetype;
  a.archive_entry_perm = ::archive_entry_perm;
  a.archive_entry_size = ::archive_entry_size;
  a.archive_entry_size_is_set = ::archive_entry_size_is_set;
  return a;
}

}  // namespace

Result<const ArchiveAPI*> LibArchive() {
  static const ArchiveAPI api = Linked();
  return &api;
}

}  // namespace gorvik::archive
