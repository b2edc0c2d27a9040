// The text file beside every zip.
#include <regex>

#include "shared/base/strings.h"
#include "shared/base/utf8.h"
#include "shared/idgames/charset.h"
#include "shared/idgames/idgames.h"

namespace gorvik::idgames {
namespace {

// The value of a line whose key names one map ("MAP01 Title", "Title
// (E1M1)", "MAP01"); "" for any other line.
std::string MapEntry(std::string_view line) {
  static const std::regex re(
      R"re(^\s*(?:title\s*)?[(\[]?(?:map\s?[0-9]{2}|e[1-9]m[1-9])[)\]]?(?:\s*title)?\s*:\s*(\S.*)$)re",
      std::regex::icase);
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(line.begin(), line.end(), m, re)) return "";
  return CleanText(m[1].str());
}

}  // namespace

std::string ToUTF8(std::string_view text) { return charset::Decode(text); }

std::string CleanText(std::string_view s, std::size_t max) {
  std::string out;
  strs::EachCodePoint(
      s,
      [&](utf8proc_int32_t cp, std::string_view bytes) {
        if (cp == '\t') {
          out += ' ';
        } else if (!strs::IsHiddenControl(cp)) {
          out += bytes;
        }
      },
      [](char) {});
  out = std::string(strs::TrimSpace(out));
  if (out.size() <= max) return out;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  out.resize(cut);
  return std::string(strs::TrimSpace(out));
}

TextInfo ParseTextFile(std::string_view raw) {
  const std::string text = ToUTF8(raw);
  TextInfo info;
  std::string authors;    // "Authors:", taken when no "Author:" line is there
  std::string first_map;  // the first map's entry, for a text with no overall Title
  for (const std::string& line : strs::Split(text, "\n")) {
    if (first_map.empty()) first_map = MapEntry(strs::TrimRight(line, "\r"));
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = strs::ToLower(strs::TrimSpace(std::string_view(line).substr(0, colon)));
    std::string* slot = key == "title"                    ? &info.title
                        : key == "author"                 ? &info.author
                        : key == "authors"                ? &authors
                        : key == "description"            ? &info.description
                        : key == "advanced engine needed" ? &info.advanced_engine
                                                          : nullptr;
    if (slot != nullptr && slot->empty()) *slot = CleanText(std::string_view(line).substr(colon + 1));
  }
  if (info.author.empty()) info.author = std::move(authors);
  if (info.title.empty()) info.title = std::move(first_map);
  return info;
}

}  // namespace gorvik::idgames
