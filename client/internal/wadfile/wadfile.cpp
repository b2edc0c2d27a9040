#include "client/internal/wadfile/wadfile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "client/internal/fsutil/fsutil.h"
#include "shared/base/format.h"

namespace gorvik::wadfile {
namespace {

std::uint32_t U32At(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reads exactly n bytes (or up to the end of the file when at_most is set).
Result<std::string> ReadN(sys::File& f, std::size_t n, bool at_most = false) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    auto r = f.Read(out.data() + got, n - got);
    if (!r.ok()) return r.error();
    if (*r == 0) break;
    got += *r;
  }
  if (got < n && !at_most) return Errorf("read %s: unexpected end of file", f.Name());
  out.resize(got);
  return out;
}

Result<std::string> ReadAt(sys::File& f, std::uint64_t offset, std::size_t n) {
  if (Error e = f.Seek(static_cast<std::int64_t>(offset)); !e.ok()) return e;
  return ReadN(f, n);
}

}  // namespace

NameField PadName(std::string_view name) {
  NameField field{};
  std::copy_n(name.data(), std::min(name.size(), kNameSize), field.begin());
  return field;
}

std::string Entry::Name() const {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

Header ParseHeader(std::string_view bytes) {
  return Header{std::string(bytes.substr(0, 4)), U32At(bytes, 4), U32At(bytes, 8)};
}

Entry ParseEntry(std::string_view bytes) {
  Entry e;
  e.filepos = U32At(bytes, 0);
  e.size = U32At(bytes, 4);
  std::copy_n(bytes.data() + 8, kNameSize, e.field.begin());
  return e;
}

const Entry* Directory::Find(std::string_view name) const {
  const NameField key = PadName(name);
  for (const Entry& e : entries)
    if (e.field == key) return &e;
  return nullptr;
}

Result<Directory> ReadDirectory(sys::File& f, std::uint64_t file_size) {
  if (file_size < kHeaderSize) return Errorf("file too short (%d bytes)", file_size);
  if (Error e = f.Seek(0); !e.ok()) return e;
  auto head = ReadN(f, kHeaderSize);
  if (!head.ok()) return head.error();
  const Header h = ParseHeader(*head);
  if (h.magic != "IWAD" && h.magic != "PWAD") return Errorf("not a WAD (magic=%q)", h.magic);
  if (h.infotableofs < kHeaderSize) return Errorf("directory offset %d overlaps header", h.infotableofs);
  // Both factors are below 2^32, so the end fits in 64 bits.
  const std::uint64_t end = std::uint64_t{h.infotableofs} + std::uint64_t{kEntrySize} * h.numlumps;
  if (end > file_size) return Errorf("directory overruns file (end=%d, len=%d)", end, file_size);

  // The directory lies within the file, so its size is bounded by the file's.
  auto raw = ReadAt(f, h.infotableofs, static_cast<std::size_t>(end - h.infotableofs));
  if (!raw.ok()) return raw.error();
  Directory dir;
  dir.magic = h.magic;
  dir.file_size = file_size;
  dir.entries.reserve(h.numlumps);
  for (std::size_t i = 0; i < h.numlumps; ++i)
    dir.entries.push_back(ParseEntry(std::string_view(*raw).substr(i * kEntrySize, kEntrySize)));
  return dir;
}

Result<Directory> ReadDirectory(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  auto info = fs.Stat(path);
  if (!info.ok()) {
    (*f)->Close().IgnoreError();
    return info.error();
  }
  auto dir = ReadDirectory(**f, static_cast<std::uint64_t>(info->size));
  (*f)->Close().IgnoreError();  // read-only: nothing to lose
  return dir;
}

Result<std::string> ReadEntry(sys::File& f, const Directory& dir, const Entry& e, std::string_view name) {
  if (std::uint64_t{e.filepos} + e.size > dir.file_size) return Errorf("lump %q overruns file", name);
  return ReadAt(f, e.filepos, e.size);
}

Result<std::optional<std::string>> ReadLump(sys::FS& fs, const std::string& path, std::string_view name) {
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  sys::File& file = **f;
  auto result = [&]() -> Result<std::optional<std::string>> {
    auto info = fs.Stat(path);
    if (!info.ok()) return info.error();
    auto dir = ReadDirectory(file, static_cast<std::uint64_t>(info->size));
    if (!dir.ok()) return dir.error();
    const Entry* e = dir->Find(name);
    if (e == nullptr) return std::optional<std::string>();
    auto data = ReadEntry(file, *dir, *e, name);
    if (!data.ok()) return data.error();
    return std::optional<std::string>(std::move(*data));
  }();
  file.Close().IgnoreError();  // read-only: nothing to lose
  return result;
}

Result<std::string> Encode(std::string_view magic, const std::vector<Lump>& lumps) {
  std::uint64_t data_len = 0;
  for (const Lump& l : lumps) {
    if (l.name.size() > kNameSize) return Errorf("lump name %q exceeds 8 chars", l.name);
    data_len += l.data.size();
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (kHeaderSize + data_len > kMax || lumps.size() > kMax)
    return Errorf("WAD too large (%d lumps, %d bytes of data)", lumps.size(), data_len);

  std::string out;
  out.reserve(kHeaderSize + data_len + kEntrySize * lumps.size());
  out.append(PadName(magic).data(), 4);
  PutU32(out, static_cast<std::uint32_t>(lumps.size()));
  PutU32(out, static_cast<std::uint32_t>(kHeaderSize + data_len));
  for (const Lump& l : lumps) out.append(l.data);
  std::uint32_t pos = kHeaderSize;
  for (const Lump& l : lumps) {
    PutU32(out, pos);
    PutU32(out, static_cast<std::uint32_t>(l.data.size()));
    out.append(PadName(l.name).data(), kNameSize);
    pos += static_cast<std::uint32_t>(l.data.size());
  }
  return out;
}

Error WritePWAD(sys::FS& fs, const std::string& path, const std::vector<Lump>& lumps) {
  auto bytes = Encode("PWAD", lumps);
  if (!bytes.ok()) return bytes.error();
  return fsutil::WriteFileAtomic(fs, path, *bytes, kFilePerm);
}

}  // namespace gorvik::wadfile
