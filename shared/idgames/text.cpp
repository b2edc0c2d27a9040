// The text file beside every zip.
#include "shared/base/strings.h"
#include "shared/base/utf8.h"
#include "shared/idgames/charset.h"
#include "shared/idgames/idgames.h"

namespace gorvik::idgames {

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
  std::string authors;  // "Authors:", taken when no "Author:" line is there
  for (const std::string& line : strs::Split(text, "\n")) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = strs::ToLower(strs::TrimSpace(std::string_view(line).substr(0, colon)));
    std::string* slot = key == "title"                    ? &info.title
                        : key == "author"                 ? &info.author
                        : key == "authors"                ? &authors
                        : key == "advanced engine needed" ? &info.advanced_engine
                                                          : nullptr;
    if (slot != nullptr && slot->empty()) *slot = CleanText(std::string_view(line).substr(colon + 1));
  }
  if (info.author.empty()) info.author = std::move(authors);
  return info;
}

}  // namespace gorvik::idgames
