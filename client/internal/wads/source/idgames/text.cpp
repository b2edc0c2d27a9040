// The text file the archive keeps beside every zip.
#include <array>

#include "client/internal/wads/source/idgames/idgames.h"
#include "shared/base/strings.h"

namespace gorvik::wads::source::idgames {
namespace {

// Code page 437, bytes 0x80 to 0xFF.
constexpr std::array<const char*, 128> kCP437 = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  //
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  //
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  //
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  //
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  //
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  //
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  //
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

bool ValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size() || (len == 2 && c < 0xC2)) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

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

std::string ToUTF8(std::string_view text) {
  if (ValidUTF8(text)) return std::string(text);
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += kCP437[c - 0x80];
    }
  }
  return out;
}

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
