// The WAD container: a 12-byte header (identification "IWAD" or "PWAD", lump
// count, directory offset), the lumps' data, and a directory of 16-byte
// entries (data offset, data size, 8-byte name padded with zero bytes). All
// integers are little-endian and read here as unsigned 32-bit values.
//
// Reading takes only the header, the directory and the lumps asked for, so an
// IWAD of tens of megabytes is never loaded whole. Every offset and count
// from the file is checked against the file's length before it is used.
//
// Errors about the format are bare descriptions ("not a WAD (magic=...)");
// callers put their own operation in front. Filesystem errors name the file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/fs.h"

namespace gorvik::wadfile {

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kNameSize = 8;
inline constexpr std::uint32_t kFilePerm = 0644;

// A lump name as stored: exactly 8 bytes.
using NameField = std::array<char, kNameSize>;

// The stored form of name: its first 8 bytes, padded with zero bytes.
NameField PadName(std::string_view name);

struct Header {
  std::string magic;  // the 4 identification bytes
  std::uint32_t numlumps = 0;
  std::uint32_t infotableofs = 0;
};

struct Entry {
  std::uint32_t filepos = 0;
  std::uint32_t size = 0;
  NameField field{};  // the name bytes as stored

  // The name: the stored bytes before the first zero byte, case kept.
  std::string Name() const;
};

// Decodes a header from its 12 bytes and an entry from its 16 bytes.
Header ParseHeader(std::string_view bytes);
Entry ParseEntry(std::string_view bytes);

struct Directory {
  std::string magic;            // "IWAD" or "PWAD"
  std::uint64_t file_size = 0;  // length of the file the directory came from
  std::vector<Entry> entries;   // in file order

  // The first entry whose stored name equals PadName(name) byte for byte
  // (letter case matters), or nullptr.
  const Entry* Find(std::string_view name) const;
};

// Reads and checks the header and directory of an open file of the given
// length. Format errors: "file too short (%d bytes)", "not a WAD (magic=%q)",
// "directory offset %d overlaps header", "directory overruns file (end=%d,
// len=%d)".
Result<Directory> ReadDirectory(sys::File& f, std::uint64_t file_size);
// The same for the file at path.
Result<Directory> ReadDirectory(sys::FS& fs, const std::string& path);

// The data of entry e of an open file whose directory is dir. Data lying
// beyond the end of the file gives "lump %q overruns file" (name).
Result<std::string> ReadEntry(sys::File& f, const Directory& dir, const Entry& e, std::string_view name);

// The data of the first lump named name (see Directory::Find) of the WAD at
// path; nullopt when there is none.
Result<std::optional<std::string>> ReadLump(sys::FS& fs, const std::string& path, std::string_view name);

// n bytes of an open file from offset on.
Result<std::string> ReadAt(sys::File& f, std::uint64_t offset, std::size_t n);

// The namespaces (lower case, first-seen order) of the UDMF maps of the WAD
// at path: one per distinct namespace statement of its TEXTMAP lumps, "" for
// a map text that states none. Empty when the WAD has no UDMF map.
Result<std::vector<std::string>> UDMFNamespaces(sys::FS& fs, const std::string& path);

// Whether the file at path carries the identification of an IWAD (a game's
// base data) rather than of an add-on.
Result<bool> IsIWAD(sys::FS& fs, const std::string& path);

struct Lump {
  std::string name;  // at most 8 bytes, stored unchanged
  std::string data;
};

// The bytes of a WAD with the given identification holding lumps in order:
// the header, the lumps' data back to back from offset 12, then the
// directory. A name longer than 8 bytes gives "lump name %q exceeds 8 chars".
Result<std::string> Encode(std::string_view magic, const std::vector<Lump>& lumps);

// Writes a PWAD of lumps to path (mode 0644), replacing any file there as a
// whole: a reader never sees a partly written WAD. The directory must exist.
Error WritePWAD(sys::FS& fs, const std::string& path, const std::vector<Lump>& lumps);

}  // namespace gorvik::wadfile
