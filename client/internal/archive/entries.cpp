// The central directory is read here rather than through libarchive: its
// zip reader visits every entry's local header (a seek and a read each),
// which for a pk3 of 50,000 entries costs hundreds of milliseconds, while
// the names sit together in the central directory at the end of the file.
#include "client/internal/archive/entries.h"

#include <algorithm>
#include <cstdint>

#include "client/internal/fsutil/fsutil.h"
#include "shared/base/format.h"

namespace gorvik::archive {
namespace {

// Signatures as LE returns them: the bytes 50 4b 05 06 on disk read as 0x06054b50.
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kEntrySig = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
// The comment's length is a 16-bit field, so the end record starts at most 22 + 65535 bytes before
// the end of the file.
constexpr std::size_t kMaxComment = 0xFFFF;

// Builds the value from the last byte down: 50 4b gives 0x4b50. The cast keeps bytes of 0x80 and
// above from being sign-extended where char is signed.
std::uint64_t LE(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Reads n bytes at offset; "unexpected EOF" when the file ends first.
Error ReadAt(sys::File& f, std::uint64_t offset, char* buf, std::size_t n) {
  if (Error err = f.Seek(static_cast<std::int64_t>(offset)); !err.ok()) return err;
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until n have arrived.
  while (got < n) {
    auto r = f.Read(buf + got, n - got);
    if (!r.ok()) return r.error();
    if (*r == 0) return Error::New("unexpected EOF");
    got += *r;
  }
  return Error();
}

struct Directory {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

Result<Directory> FindDirectory(sys::File& f, const std::string& path, std::uint64_t file_size) {
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kEndSize + kMaxComment));
  std::string tail(tail_size, '\0');
  if (Error err = ReadAt(f, file_size - tail_size, tail.data(), tail_size); !err.ok())
    return Errorf("zip: %s: %w", path, err);
  // Searches backwards, since a comment of unknown length may follow the record. The start is one
  // too high because at-- lowers it first: a 100-byte tail starts at 79 and tests 78. A tail under
  // 22 bytes is not searched.
  for (std::size_t at = tail_size >= kEndSize ? tail_size - kEndSize + 1 : 0; at-- > 0;) {
    const char* end = tail.data() + at;
    if (LE(end, 4) != kEndSig) continue;
    Directory d{LE(end + 10, 2), LE(end + 12, 4), LE(end + 16, 4)};
    // A field at its maximum means the real value may be in the zip64 record.
    const bool zip64 = d.count == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF;
    const std::uint64_t end_pos = file_size - tail_size + at;
    // The 20-byte locator sits right before the end record; the test keeps the subtraction from
    // wrapping. Without a locator the short values stand, as with exactly 65535 entries.
    if (zip64 && end_pos >= 20) {
      char loc[20];
      if (Error err = ReadAt(f, end_pos - 20, loc, sizeof loc); !err.ok()) return Errorf("zip: %s: %w", path, err);
      if (LE(loc, 4) == kEnd64LocatorSig) {
        char rec[56];
        if (Error err = ReadAt(f, LE(loc + 8, 8), rec, sizeof rec); !err.ok()) return Errorf("zip: %s: %w", path, err);
        if (LE(rec, 4) != kEnd64Sig) return Errorf("zip: %s: bad zip64 end of central directory", path);
        d = {LE(rec + 32, 8), LE(rec + 40, 8), LE(rec + 48, 8)};
      }
    }
    // Subtracting after the first test cannot wrap, whereas offset + size could with 64-bit
    // values.
    if (d.offset > file_size || d.size > file_size - d.offset) {
      return Errorf("zip: %s: central directory beyond end of file", path);
    }
    return d;
  }
  return Errorf("zip: %s: not a zip archive (no end of central directory)", path);
}

}  // namespace

// Returns the names as stored, in directory order, with folders and duplicates included and no
// cleaning.
Result<std::vector<std::string>> ZipEntryNames(sys::FS& fs, const std::string& path) {
  auto info = fs.Stat(path);
  if (!info.ok()) return info.error();
  auto opened = fs.Open(path);
  if (!opened.ok()) return opened.error();
  sys::File& f = **opened;
  fsutil::ReadCloser closer(f);
  auto dir = FindDirectory(f, path, static_cast<std::uint64_t>(info->size));
  if (!dir.ok()) return dir.error();

  // The directory is read in blocks; a record is at most 46 + 3 * 65535 bytes.
  constexpr std::size_t kBlock = 1 << 18;
  std::string buf;
  std::size_t pos = 0;
  std::uint64_t next = dir->offset;
  const std::uint64_t stop = dir->offset + dir->size;
  // Makes n unread bytes available at pos. It may shift or reallocate buf, so pointers into buf
  // are stale afterwards.
  auto need = [&](std::size_t n) -> Error {
    if (buf.size() - pos >= n) return Error();
    buf.erase(0, pos);
    pos = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kBlock), stop - next));
    if (buf.size() + want < n) return Error::New("unexpected end of central directory");
    const std::size_t old = buf.size();
    buf.resize(old + want);
    if (Error err = ReadAt(f, next, buf.data() + old, want); !err.ok()) return err;
    next += want;
    return Error();
  };

  std::vector<std::string> names;
  // The count comes from the file, so nothing is reserved for it. Each round uses at least 46
  // directory bytes, and too high a count ends in an error.
  for (std::uint64_t i = 0; i < dir->count; ++i) {
    Error err = need(kEntrySize);
    if (err.ok() && LE(buf.data() + pos, 4) != kEntrySig) err = Error::New("bad signature");
    if (!err.ok()) return Errorf("zip: %s: bad central directory entry %d: %w", path, i, err);
    const char* e = buf.data() + pos;
    const std::size_t name_len = LE(e + 28, 2);
    // Name, extra field and comment lengths are known only once the fixed part is read, hence the
    // second need. A 9-byte name with neither of the others moves pos by 55.
    const std::size_t rest = name_len + LE(e + 30, 2) + LE(e + 32, 2);
    if (Error more = need(kEntrySize + rest); !more.ok()) {
      return Errorf("zip: %s: bad central directory entry %d: %w", path, i, more);
    }
    names.emplace_back(buf.data() + pos + kEntrySize, name_len);
    pos += kEntrySize + rest;
  }
  return names;
}

}  // namespace gorvik::archive
