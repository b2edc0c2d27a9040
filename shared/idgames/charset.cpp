// Choosing how to read a text file that is not UTF-8. A detector's guess
// alone misreads short texts: a lone "ï" in an English text file makes
// uchardet answer IBM852, and code page 437 box art Windows-1252 or Greek.
// So the guess competes with the two code pages Doom text files are
// written in, Windows-1252 and code page 437, and the decoding that reads
// most like text wins (earlier candidates win ties). These two tables are
// written here because every platform must read them alike, also without
// a converter.
#include "shared/idgames/charset.h"

#include <utf8proc.h>

#include <array>
#include <vector>

#include "shared/base/utf8.h"

namespace gorvik::idgames::charset {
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

// Windows-1252, bytes 0x80 to 0x9F (0xA0 to 0xFF are Latin-1's, the same
// code points); the five unassigned bytes keep their C1 code points.
constexpr std::array<utf8proc_int32_t, 32> kCP1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void Append(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string FromCP437(std::string_view text) {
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

std::string FromCP1252(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    Append(out, c >= 0x80 && c < 0xA0 ? kCP1252[c - 0x80] : c);
  }
  return out;
}

bool IsLetter(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

// Box drawing, block elements and the square: code page 437's art.
bool IsArt(utf8proc_int32_t cp) { return cp >= 0x2500 && cp <= 0x25A0; }

// The code points of s; -1 for each byte that is not valid UTF-8.
std::vector<utf8proc_int32_t> CodePoints(std::string_view s) {
  std::vector<utf8proc_int32_t> cps;
  strs::EachCodePoint(
      s, [&](utf8proc_int32_t cp, std::string_view) { cps.push_back(cp); }, [&](char) { cps.push_back(-1); });
  return cps;
}

// How much a decoding reads like text, from each non-ASCII character and
// its neighbours: a letter inside a word counts most, one at a word's edge
// less; an opening quote before a word and a closing one after it count,
// a quote inside a word (other than an apostrophe) counts against;
// art counts away from letters and against them beside letters; any other
// symbol, control character or invalid byte counts against.
int Score(std::string_view utf8) {
  const std::vector<utf8proc_int32_t> cps = CodePoints(utf8);
  int score = 0;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const utf8proc_int32_t cp = cps[i];
    if (cp >= 0 && cp < 0x80) continue;
    const bool before = i > 0 && cps[i - 1] >= 0 && IsLetter(cps[i - 1]);
    const bool after = i + 1 < cps.size() && cps[i + 1] >= 0 && IsLetter(cps[i + 1]);
    if (cp < 0) {
      score -= 2;
    } else if (IsLetter(cp)) {
      score += static_cast<int>(before) + static_cast<int>(after);
    } else if (IsArt(cp)) {
      score += before || after ? -1 : 2;
    } else {
      switch (utf8proc_category(cp)) {
        case UTF8PROC_CATEGORY_PI:
        case UTF8PROC_CATEGORY_PS:
          score += before && after ? -1 : after ? 2 : 0;
          break;
        case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PE:
          // Inside a word only the apostrophe (U+2019) belongs.
          score += before && after ? (cp == 0x2019 ? 2 : -1) : before ? 2 : 0;
          break;
        case UTF8PROC_CATEGORY_PD:
        case UTF8PROC_CATEGORY_PO:
        case UTF8PROC_CATEGORY_ZS:
          break;
        default:
          score -= 2;
      }
    }
  }
  return score;
}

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

}  // namespace

std::string Decode(std::string_view text) {
  if (ValidUTF8(text)) return std::string(text);
  std::vector<std::string> candidates;
  if (auto guess = DetectorGuess(text)) candidates.push_back(std::move(*guess));
  candidates.push_back(FromCP1252(text));
  candidates.push_back(FromCP437(text));
  std::size_t best = 0;
  int best_score = Score(candidates[0]);
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    const int s = Score(candidates[i]);
    if (s > best_score) {
      best = i;
      best_score = s;
    }
  }
  return std::move(candidates[best]);
}

}  // namespace gorvik::idgames::charset
