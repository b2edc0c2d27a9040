// Reading what the idgames archive publishes: the index of its files
// ("fullsort.gz" at a mirror's base, one "YYYY/MM/DD <size> <path>" line per
// file) and the text file beside each zip, typed by hand in whatever code
// page its author's system used. The client and the catalog server read both
// through here, so they see the same files and the same titles.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace gorvik::idgames {

// The longest archive path taken, and the longest text field kept.
inline constexpr std::size_t kMaxPathLen = 512;
inline constexpr std::size_t kMaxFieldLen = 200;

// Whether path names a file below a mirror's base the way installs and the
// index may: relative, 1 to kMaxPathLen bytes of letters, digits, "/", ".",
// "-", "_" and "+", with no empty, "." or ".." element.
bool IsArchivePath(std::string_view path);

struct IndexLine {
  std::string path;  // "levels/doom2/a-c/av.zip"
  long long size = 0;
  std::string date;  // "2019-10-30"
};

// One line of the index (a trailing "\r" allowed) when it lists a zip whose
// path passes IsArchivePath; nullopt for other files and malformed lines.
std::optional<IndexLine> ParseIndexLine(std::string_view line);

struct TextInfo {
  std::string title;
  std::string author;
  std::string advanced_engine;  // the "Advanced engine needed" line
  std::string description;      // the first line of "Description"
};

// The fields of a text file: "Title", "Author" (else "Authors"),
// "Description" and "Advanced engine needed", keys in any letter case with
// optional white space before the ":", the first line of each winning. A
// text with no overall Title takes its first map's entry ("MAP01 Title :
// ...", "Title (E1M1) : ...", "E2M1 : ..."). The text is read through ToUTF8
// and each value through CleanText.
TextInfo ParseTextFile(std::string_view raw);

// The text as UTF-8: unchanged when it is valid UTF-8, else decoded from the
// character set that reads most like text of those the platform's detector
// (uchardet on Linux) guesses, Windows-1252 and code page 437.
std::string ToUTF8(std::string_view text);

// s as one line of printable text, as catalog entries must be: tabs become
// spaces; control characters (C0, DEL, C1), bidirectional embeddings,
// overrides and isolates and invalid UTF-8 go; white space is trimmed; cut
// to at most max bytes without splitting a character.
std::string CleanText(std::string_view s, std::size_t max = kMaxFieldLen);

}  // namespace gorvik::idgames
