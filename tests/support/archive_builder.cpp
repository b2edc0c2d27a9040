#include "tests/support/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

#include "tests/support/tempdir.h"

namespace gorvik::testsupport {
namespace {

void Check(int rc, archive* a, const char* what) {
  if (rc < ARCHIVE_WARN) {
    const char* msg = archive_error_string(a);
    throw std::runtime_error(std::string("ArchiveBuilder: ") + what + ": " + (msg ? msg : "unknown error"));
  }
}

la_ssize_t Append(archive*, void* out, const void* buf, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
  return static_cast<la_ssize_t>(n);
}

}  // namespace

ArchiveBuilder& ArchiveBuilder::File(std::string name, std::string data, unsigned mode) {
  entries_.push_back({Kind::kFile, std::move(name), std::move(data), mode});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::Dir(std::string name, unsigned mode) {
  entries_.push_back({Kind::kDir, std::move(name), "", mode});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::Symlink(std::string name, std::string target) {
  entries_.push_back({Kind::kSymlink, std::move(name), std::move(target), 0777});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::Hardlink(std::string name, std::string target) {
  entries_.push_back({Kind::kHardlink, std::move(name), std::move(target), 0644});
  return *this;
}

std::string ArchiveBuilder::Build() const {
  std::string out;
  archive* a = archive_write_new();
  switch (format_) {
    case Format::kZip:
      Check(archive_write_set_format_zip(a), a, "zip format");
      break;
    case Format::kTar:
      Check(archive_write_set_format_pax_restricted(a), a, "tar format");
      break;
    case Format::kTarGz:
      Check(archive_write_set_format_pax_restricted(a), a, "tar format");
      Check(archive_write_add_filter_gzip(a), a, "gzip filter");
      break;
    case Format::kTarXz:
      Check(archive_write_set_format_pax_restricted(a), a, "tar format");
      Check(archive_write_add_filter_xz(a), a, "xz filter");
      break;
  }
  // No padding after the last block: the bytes are exactly the archive.
  archive_write_set_bytes_in_last_block(a, 1);
  Check(archive_write_open2(a, &out, nullptr, Append, nullptr, nullptr), a, "open");
  for (const Entry& e : entries_) {
    archive_entry* ae = archive_entry_new();
    archive_entry_set_pathname(ae, e.name.c_str());
    archive_entry_set_mtime(ae, 1700000000, 0);
    switch (e.kind) {
      case Kind::kFile:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_size(ae, static_cast<la_int64_t>(e.data.size()));
        break;
      case Kind::kDir:
        archive_entry_set_filetype(ae, AE_IFDIR);
        break;
      case Kind::kSymlink:
        archive_entry_set_filetype(ae, AE_IFLNK);
        archive_entry_set_symlink(ae, e.data.c_str());
        break;
      case Kind::kHardlink:
        archive_entry_set_filetype(ae, AE_IFREG);
        archive_entry_set_hardlink(ae, e.data.c_str());
        break;
    }
    archive_entry_set_perm(ae, e.mode);
    Check(archive_write_header(a, ae), a, "header");
    if (e.kind == Kind::kFile && !e.data.empty()) {
      const la_ssize_t n = archive_write_data(a, e.data.data(), e.data.size());
      if (n < 0 || static_cast<std::size_t>(n) != e.data.size()) Check(ARCHIVE_FATAL, a, "data");
    }
    archive_entry_free(ae);
  }
  Check(archive_write_close(a), a, "close");
  archive_write_free(a);
  return out;
}

std::string GzipBytes(const std::string& data) {
  std::string out;
  archive* a = archive_write_new();
  Check(archive_write_set_format_raw(a), a, "raw format");
  Check(archive_write_add_filter_gzip(a), a, "gzip filter");
  archive_write_set_bytes_in_last_block(a, 1);
  Check(archive_write_open2(a, &out, nullptr, Append, nullptr, nullptr), a, "open");
  archive_entry* ae = archive_entry_new();
  archive_entry_set_pathname(ae, "data");
  archive_entry_set_filetype(ae, AE_IFREG);
  archive_entry_set_size(ae, static_cast<la_int64_t>(data.size()));
  Check(archive_write_header(a, ae), a, "header");
  if (!data.empty() && archive_write_data(a, data.data(), data.size()) != static_cast<la_ssize_t>(data.size()))
    Check(ARCHIVE_FATAL, a, "data");
  archive_entry_free(ae);
  Check(archive_write_close(a), a, "close");
  archive_write_free(a);
  return out;
}

void ArchiveBuilder::WriteTo(const std::string& path) const { WriteFileOrDie(path, Build()); }

}  // namespace gorvik::testsupport
