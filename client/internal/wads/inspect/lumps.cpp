/*
 * Lists the lump names of a game archive without loading lump contents. For a WAD, the header is
 * read and checked first, then the directory it points to is read block by block. For a PK3, the
 * names come from the zip entry paths. The WAD path does not rewind, so the file must be handed
 * over at its start.
 */
#include <algorithm>
#include <cstring>

#include "client/internal/archive/entries.h"
#include "client/internal/wads/inspect/inspect.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::inspect {
namespace {

constexpr std::int64_t kHeaderSize = 12;
constexpr std::int64_t kEntrySize = 16;

// Reads exactly n bytes: "EOF" when nothing was left, "unexpected EOF" when
// the data ended part-way.
Error ReadFull(sys::File& f, char* buf, std::size_t n) {
  // A single Read may return fewer bytes than asked, so the loop goes on until n have arrived.
  std::size_t got = 0;
  while (got < n) {
    auto r = f.Read(buf + got, n - got);
    if (!r.ok()) return r.error();
    if (*r == 0) return Error::New(got == 0 ? "EOF" : "unexpected EOF");
    got += *r;
  }
  return Error();
}

// Going through unsigned bytes avoids sign extension: 0C 00 00 00 gives 12, and FF FF FF FF gives
// -1.
std::int32_t Int32LE(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
                                   (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24));
}

}  // namespace

Result<std::vector<std::string>> ReadLumpNames(sys::File& f, std::int64_t file_size) {
  char head[kHeaderSize];
  if (Error err = ReadFull(f, head, 4); !err.ok()) return Errorf("wadheader: read magic: %w", err);
  if (std::memcmp(head, "IWAD", 4) != 0 && std::memcmp(head, "PWAD", 4) != 0) {
    return Error::New("wadheader: not a WAD (bad magic)");
  }
  if (Error err = ReadFull(f, head + 4, 4); !err.ok()) return Errorf("wadheader: read numlumps: %w", err);
  if (Error err = ReadFull(f, head + 8, 4); !err.ok()) return Errorf("wadheader: read infotableofs: %w", err);
  // Widened to 64 bits so that the size check below cannot overflow, even with both fields at
  // 2147483647.
  const std::int64_t count = Int32LE(head + 4);
  const std::int64_t offset = Int32LE(head + 8);
  // Negative counts must go before the size check, where they would shrink the sum and pass. An
  // empty directory is refused too.
  if (count <= 0 || offset < kHeaderSize) {
    return Errorf("wadheader: implausible header (numLumps=%d, infoTableOfs=%d)", count, offset);
  }
  // A damaged header claiming more entries than the file holds is refused
  // before anything is read for them.
  if (offset + kEntrySize * count > file_size) {
    return Errorf("wadheader: directory beyond end of file (numLumps=%d, infoTableOfs=%d, size=%d)", count, offset,
                  file_size);
  }
  if (Error err = f.Seek(offset); !err.ok()) return Errorf("wadheader: seek to directory: %w", err);
  std::vector<std::string> names;
  // The directory is read in blocks of entries; the buffer has a fixed size.
  constexpr std::int64_t kBlock = 4096;
  // With 5000 entries the loop reads 4096, then 904.
  std::vector<char> buf(kBlock * kEntrySize);
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t n = std::min(kBlock, count - done);
    if (Error err = ReadFull(f, buf.data(), static_cast<std::size_t>(n * kEntrySize)); !err.ok()) {
      return Errorf("wadheader: read directory: %w", err);
    }
    for (std::int64_t i = 0; i < n; ++i) {
      // The name fills the entry's last 8 bytes. A name of full length has no terminating zero,
      // hence strnlen.
      const char* name = buf.data() + i * kEntrySize + 8;
      names.emplace_back(name, strnlen(name, 8));
    }
    done += n;
  }
  return names;
}

Result<std::vector<std::string>> Pk3LumpNames(sys::FS& fs, const std::string& path) {
  auto entries = archive::ZipEntryNames(fs, path);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> names;
  for (const std::string& e : *entries) {
    if (!e.empty() && e.back() == '/') continue;
    const auto slash = e.find_last_of('/');
    std::string base = slash == std::string::npos ? e : e.substr(slash + 1);
    // Only the last extension goes: "maps/map01.wad" gives "MAP01", "a.b.txt" gives "A.B".
    // Duplicates are kept.
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
    names.push_back(strs::ToUpper(base));
  }
  return names;
}

}  // namespace gorvik::inspect
