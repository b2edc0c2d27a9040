// The text file the archive keeps beside every zip.
#include <regex>

#include "client/internal/wads/source/idgames/charset.h"
#include "client/internal/wads/source/idgames/idgames.h"
#include "shared/base/strings.h"

namespace gorvik::wads::source::idgames {
namespace {

// The value of a "<key> : value" line when the line starts with key.
bool Field(std::string_view line, std::string_view key, std::string* out) {
  line = strs::TrimSpace(line);
  if (line.size() <= key.size() || !strs::EqualFoldASCII(line.substr(0, key.size()), key)) return false;
  std::string_view rest = strs::TrimLeft(line.substr(key.size()), " \t");
  if (rest.empty() || rest.front() != ':') return false;
  *out = PrintableText(strs::TrimSpace(rest.substr(1)));
  return true;
}

// The value of a line whose key names one map ("MAP01 Title", "Title
// (E1M1)", "MAP01").
bool MapEntry(std::string_view line, std::string* out) {
  static const std::regex re(
      R"re(^\s*(?:title\s*)?[(\[]?(?:map\s?[0-9]{2}|e[1-9]m[1-9])[)\]]?(?:\s*title)?\s*:\s*(\S.*)$)re",
      std::regex::icase);
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(line.begin(), line.end(), m, re)) return false;
  *out = PrintableText(strs::TrimSpace(m[1].str()));
  return !out->empty();
}

}  // namespace

std::string ToUTF8(std::string_view text) { return charset::Decode(text); }

TextInfo ParseTextFile(std::string_view raw) {
  const std::string text = ToUTF8(raw);
  TextInfo info;
  std::string first_map;
  for (const std::string& line : strs::Split(text, "\n")) {
    std::string value;
    if (info.title.empty() && Field(line, "Title", &value)) info.title = value;
    if (info.author.empty() && Field(line, "Author", &value)) info.author = value;
    if (info.description.empty() && Field(line, "Description", &value)) info.description = value;
    if (first_map.empty() && MapEntry(strs::TrimRight(line, "\r"), &value)) first_map = value;
  }
  if (info.title.empty()) info.title = first_map;
  return info;
}

}  // namespace gorvik::wads::source::idgames
