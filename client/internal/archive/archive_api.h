// libarchive, opened at the first extraction rather than linked: most
// commands never unpack anything. The headers give the types and constants;
// calls go through ArchiveAPI.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include "shared/base/result.h"

namespace gorvik::archive {

// The libarchive functions this component calls, named as in the library.
struct ArchiveAPI {
  decltype(&::archive_read_new) archive_read_new = nullptr;
  decltype(&::archive_read_free) archive_read_free = nullptr;
  decltype(&::archive_read_support_filter_gzip) archive_read_support_filter_gzip = nullptr;
  decltype(&::archive_read_support_filter_xz) archive_read_support_filter_xz = nullptr;
  decltype(&::archive_read_support_format_tar) archive_read_support_format_tar = nullptr;
  decltype(&::archive_read_support_format_zip_seekable) archive_read_support_format_zip_seekable = nullptr;
  decltype(&::archive_read_support_format_raw) archive_read_support_format_raw = nullptr;
  decltype(&::archive_read_support_format_7zip) archive_read_support_format_7zip = nullptr;
  decltype(&::archive_read_support_format_rar) archive_read_support_format_rar = nullptr;
  decltype(&::archive_read_support_format_rar5) archive_read_support_format_rar5 = nullptr;
  decltype(&::archive_format) archive_format = nullptr;
  decltype(&::archive_read_set_read_callback) archive_read_set_read_callback = nullptr;
  decltype(&::archive_read_set_seek_callback) archive_read_set_seek_callback = nullptr;
  decltype(&::archive_read_set_callback_data) archive_read_set_callback_data = nullptr;
  decltype(&::archive_read_open1) archive_read_open1 = nullptr;
  decltype(&::archive_read_open_memory) archive_read_open_memory = nullptr;
  decltype(&::archive_read_next_header) archive_read_next_header = nullptr;
  decltype(&::archive_read_data) archive_read_data = nullptr;
  decltype(&::archive_filter_code) archive_filter_code = nullptr;
  decltype(&::archive_error_string) archive_error_string = nullptr;
  decltype(&::archive_entry_pathname) archive_entry_pathname = nullptr;
  decltype(&::archive_entry_hardlink) archive_entry_hardlink = nullptr;
  decltype(&::archive_entry_symlink) archive_entry_symlink = nullptr;
  decltype(&::archive_entry_filetype) archive_entry_filetype = nullptr;
  decltype(&::archive_entry_perm) archive_entry_perm = nullptr;
  decltype(&::archive_entry_size) archive_entry_size = nullptr;
  decltype(&::archive_entry_size_is_set) archive_entry_size_is_set = nullptr;
};

// libarchive, opened once per process on the first call; later calls get the
// same table, or the same error (the library or a function missing).
Result<const ArchiveAPI*> LibArchive();

}  // namespace gorvik::archive
