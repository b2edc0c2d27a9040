#include "tests/support/archive_builder.h"

#include <zlib.h>

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

#include "tests/support/tempdir.h"

#ifdef _WIN32
#include "client/internal/sys/wide_windows.h"
#endif

namespace gorvik::testsupport {
namespace {

void Check(int rc, archive* a, const char* what) {
  if (rc < ARCHIVE_WARN) {
    const char* msg = archive_error_string(a);
    throw std::runtime_error(std::string("ArchiveBuilder: ") + what + ": " + (msg ? msg : "unknown error"));
  }
}

// Names are UTF-8 on both hosts. On Windows libarchive takes a narrow name to
// be in the ANSI code page, and its writers convert it: a zip name is given as
// UTF-16 and stored as UTF-8 (the zip writer's default conversion yields no
// name for letters outside the code page, and the writer then reads a null
// name), and a tar stores the bytes as they are (its writer refuses a name
// the code page cannot hold).
void SetPathname(archive_entry* ae, const std::string& name, ArchiveBuilder::Format format) {
#ifdef _WIN32
  if (format == ArchiveBuilder::Format::kZip) {
    archive_entry_copy_pathname_w(ae, sys::win::Widen(name).c_str());
    return;
  }
#endif
  (void)format;
  archive_entry_set_pathname(ae, name.c_str());
}

void SetNameCharset(archive* a, ArchiveBuilder::Format format) {
#ifdef _WIN32
  if (format == ArchiveBuilder::Format::kZip)
    Check(archive_write_set_format_option(a, "zip", "hdrcharset", "UTF-8"), a, "zip names");
  else
    Check(archive_write_set_format_option(a, "pax", "hdrcharset", "BINARY"), a, "tar names");
#else
  (void)a;
  (void)format;
#endif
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
  SetNameCharset(a, format_);
  // No padding after the last block: the bytes are exactly the archive.
  archive_write_set_bytes_in_last_block(a, 1);
  Check(archive_write_open2(a, &out, nullptr, Append, nullptr, nullptr), a, "open");
  for (const Entry& e : entries_) {
    archive_entry* ae = archive_entry_new();
    SetPathname(ae, e.name, format_);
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
  // No time in the header: the same data always gives the same bytes (a
  // stand-in server that compresses on each request serves one file).
  Check(archive_write_set_options(a, "gzip:!timestamp"), a, "gzip options");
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

namespace gorvik::testsupport {
namespace {

void Put16(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// data as raw deflate blocks, ended by flush (Z_FULL_FLUSH: byte-aligned
// and referring to nothing before; Z_FINISH: the stream's final block).
std::string RawDeflate(const std::string& data, int flush) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string out(data.size() + 1024, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, flush);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string ZipBomb(const std::string& name, std::int64_t size) {
  // Deflating gigabytes of zeros would take seconds: one megabyte is
  // deflated with a full flush (byte-aligned, no references before it) and
  // that piece repeated, then an empty final block closes the stream.
  constexpr std::int64_t kChunk = 1 << 20;
  const std::string zeros(kChunk, '\0');
  const std::string piece = RawDeflate(zeros, Z_FULL_FLUSH);
  const std::int64_t whole = size / kChunk;
  const std::string tail(static_cast<std::size_t>(size % kChunk), '\0');
  std::string data;
  data.reserve(static_cast<std::size_t>(whole) * piece.size() + tail.size() + 64);
  for (std::int64_t i = 0; i < whole; ++i) data += piece;
  data += RawDeflate(tail, Z_FINISH);  // the final block

  uLong chunk_crc = crc32(0L, reinterpret_cast<const Bytef*>(zeros.data()), kChunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::int64_t i = 0; i < whole; ++i) crc = crc32_combine(crc, chunk_crc, kChunk);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));

  const auto usize = static_cast<std::uint32_t>(size);
  const auto csize = static_cast<std::uint32_t>(data.size());
  std::string zip;
  // What the local header and the central directory both record, from the
  // flags to the name's length.
  auto entry = [&](std::string& out) {
    Put16(out, 0);  // flags
    Put16(out, 8);  // deflate
    Put16(out, 0);
    Put16(out, 0x21);  // 1980-01-01
    Put32(out, static_cast<std::uint32_t>(crc));
    Put32(out, csize);
    Put32(out, usize);
    Put16(out, static_cast<unsigned>(name.size()));
  };
  Put32(zip, 0x04034b50);  // local file header
  Put16(zip, 20);
  entry(zip);
  Put16(zip, 0);
  zip += name;
  zip += data;
  const auto cd_at = static_cast<std::uint32_t>(zip.size());
  Put32(zip, 0x02014b50);  // central directory
  Put16(zip, (3 << 8) | 20);
  Put16(zip, 20);
  entry(zip);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 0);
  Put32(zip, 0100644u << 16);
  Put32(zip, 0);
  zip += name;
  const auto cd_size = static_cast<std::uint32_t>(zip.size()) - cd_at;
  Put32(zip, 0x06054b50);  // end of central directory
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, 1);
  Put16(zip, 1);
  Put32(zip, cd_size);
  Put32(zip, cd_at);
  Put16(zip, 0);
  return zip;
}

}  // namespace gorvik::testsupport
