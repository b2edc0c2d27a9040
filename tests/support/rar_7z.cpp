#include "tests/support/rar_7z.h"

#include <zlib.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <stdexcept>

namespace gorvik::testsupport {
namespace {

la_ssize_t Append(archive*, void* out, const void* buf, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
  return static_cast<la_ssize_t>(n);
}

void Check(int rc, archive* a, const char* what) {
  if (rc < ARCHIVE_WARN) {
    const char* msg = archive_error_string(a);
    throw std::runtime_error(std::string("SevenZipBytes: ") + what + ": " + (msg ? msg : "unknown error"));
  }
}

void Le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t Crc(const std::string& s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// A RAR 4 block: the CRC16 (low half of the CRC32 of everything after it)
// and the rest of the header.
std::string Block(const std::string& rest) {
  std::string out;
  Le(out, Crc(rest) & 0xFFFF, 2);
  return out + rest;
}

}  // namespace

std::string SevenZipBytes(const ArchiveFiles& files) {
  std::string out;
  archive* a = archive_write_new();
  Check(archive_write_set_format_7zip(a), a, "7zip format");
  Check(archive_write_open2(a, &out, nullptr, Append, nullptr, nullptr), a, "open");
  for (const auto& [name, data] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 1700000000, 0);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    Check(archive_write_header(a, e), a, "header");
    if (!data.empty() && archive_write_data(a, data.data(), data.size()) < 0) Check(ARCHIVE_FATAL, a, "data");
    archive_entry_free(e);
  }
  Check(archive_write_close(a), a, "close");
  archive_write_free(a);
  return out;
}

std::string RarStored(const ArchiveFiles& files) {
  std::string out("Rar!\x1a\x07\x00", 7);  // the marker block
  std::string main;
  main += '\x73';      // main archive header
  Le(main, 0, 2);      // flags
  Le(main, 13, 2);     // header size
  Le(main, 0, 2 + 4);  // reserved
  out += Block(main);
  for (const auto& [name, data] : files) {
    std::string h;
    h += '\x74';                 // file header
    Le(h, 0x8000, 2);            // flags: a data area follows
    Le(h, 32 + name.size(), 2);  // header size
    Le(h, data.size(), 4);       // packed size
    Le(h, data.size(), 4);       // unpacked size
    h += '\x03';                 // host: Unix
    Le(h, Crc(data), 4);         // data CRC32
    Le(h, 0x00210000, 4);        // DOS time: 1980-01-01 00:00
    h += '\x14';                 // version needed: 2.0
    h += '\x30';                 // method: store
    Le(h, name.size(), 2);
    Le(h, 0100644, 4);  // Unix mode
    out += Block(h + name) + data;
  }
  std::string end;
  end += '\x7b';  // end of archive
  Le(end, 0x4000, 2);
  Le(end, 7, 2);
  return out + Block(end);
}

}  // namespace gorvik::testsupport
