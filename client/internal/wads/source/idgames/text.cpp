// The text file the archive keeps beside every zip.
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

}  // namespace

std::string ToUTF8(std::string_view text) { return charset::Decode(text); }

TextInfo ParseTextFile(std::string_view raw) {
  const std::string text = ToUTF8(raw);
  TextInfo info;
  for (const std::string& line : strs::Split(text, "\n")) {
    std::string value;
    if (info.title.empty() && Field(line, "Title", &value)) info.title = value;
    if (info.author.empty() && Field(line, "Author", &value)) info.author = value;
  }
  return info;
}

}  // namespace gorvik::wads::source::idgames
