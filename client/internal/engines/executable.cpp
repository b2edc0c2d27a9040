/*
 * Recognises a Windows PE image by two small reads, the 64-byte DOS header and then the four
 * signature bytes it points at. A file that cannot be opened, or is too short for either read,
 * counts as not PE.
 */
#include <cstdint>

#include "client/internal/engines/engine.h"

namespace gorvik::engines {
namespace {

// Reads exactly n bytes at offset; false when the file is shorter.
bool ReadAt(sys::File& f, std::int64_t offset, char* buf, std::size_t n) {
  if (!f.Seek(offset).ok()) return false;
  std::size_t got = 0;
  // A single Read may return fewer bytes than asked for, so it is repeated; a count of zero means
  // the file has ended.
  while (got < n) {
    auto r = f.Read(buf + got, n - got);
    if (!r.ok() || *r == 0) return false;
    got += *r;
  }
  return true;
}

}  // namespace

bool HasPEHeader(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return false;
  char dos[64];
  bool ok = ReadAt(**f, 0, dos, sizeof dos) && dos[0] == 'M' && dos[1] == 'Z';
  if (ok) {
    std::uint32_t pe_offset = 0;
    // The offset is stored little-endian, so the bytes are folded in from the highest down: 80 00
    // 00 00 gives 0x80.
    for (int i = 3; i >= 0; --i) pe_offset = (pe_offset << 8) | static_cast<unsigned char>(dos[0x3c + i]);
    char sig[4];
    // An offset below 64 would point back into the DOS header. The explicit length 4 keeps the two
    // NUL bytes in the comparison.
    ok = pe_offset >= sizeof dos && ReadAt(**f, pe_offset, sig, sizeof sig) &&
         std::string_view(sig, sizeof sig) == std::string_view("PE\0\0", 4);
  }
  (*f)->Close().IgnoreError();  // only read
  return ok;
}

}  // namespace gorvik::engines
