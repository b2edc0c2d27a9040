/*
 * Builds the table of libarchive functions at run time. LibArchive goes through LoadOnce to
 * LoadLibArchive, which gives LoadTable the library's names and Fill, and Fill binds the functions
 * one by one.
 */
#include "client/internal/archive/archive_api.h"

#include "client/internal/platform/dynlib.h"

namespace gorvik::archive {
namespace {

constexpr platform::LibraryName kLibArchive{"libarchive.so.13", "archive.dll", "libarchive13"};

// One line per function: the member and the symbol share the name.
#define GORVIK_BIND(fn) bind(a.fn, #fn)

// GORVIK_BIND(archive_format) becomes bind(a.archive_format, "archive_format"), so a misspelt
// member does not compile. A function added to ArchiveAPI needs a line here as well, or nothing in
// Fill replaces its nullptr.
void Fill(platform::Binder& bind, ArchiveAPI& a) {
  GORVIK_BIND(archive_read_new);
  GORVIK_BIND(archive_read_free);
  GORVIK_BIND(archive_read_support_filter_gzip);
  GORVIK_BIND(archive_read_support_filter_xz);
  GORVIK_BIND(archive_read_support_format_tar);
  GORVIK_BIND(archive_read_support_format_zip_seekable);
  GORVIK_BIND(archive_read_support_format_raw);
  GORVIK_BIND(archive_read_support_format_7zip);
  GORVIK_BIND(archive_read_support_format_rar);
  GORVIK_BIND(archive_read_support_format_rar5);
  GORVIK_BIND(archive_format);
  GORVIK_BIND(archive_read_set_read_callback);
  GORVIK_BIND(archive_read_set_seek_callback);
  GORVIK_BIND(archive_read_set_callback_data);
  GORVIK_BIND(archive_read_open1);
  GORVIK_BIND(archive_read_open_memory);
  GORVIK_BIND(archive_read_next_header);
  GORVIK_BIND(archive_read_data);
  GORVIK_BIND(archive_filter_code);
  GORVIK_BIND(archive_error_string);
  GORVIK_BIND(archive_entry_pathname);
  GORVIK_BIND(archive_entry_hardlink);
  GORVIK_BIND(archive_entry_symlink);
  GORVIK_BIND(archive_entry_filetype);
  GORVIK_BIND(archive_entry_perm);
  GORVIK_BIND(archive_entry_size);
  GORVIK_BIND(archive_entry_size_is_set);
}
#undef GORVIK_BIND

// Takes no arguments, so that it can be passed to LoadOnce as a template argument.
Result<ArchiveAPI> LoadLibArchive() { return platform::LoadTable<ArchiveAPI>(kLibArchive, Fill); }

}  // namespace

Result<const ArchiveAPI*> LibArchive() { return platform::LoadOnce<ArchiveAPI, LoadLibArchive>(); }

}  // namespace gorvik::archive
