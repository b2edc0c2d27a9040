/*
 * Trims, splits, joins, parses and case-maps text, keeping no state between calls. The trimming
 * functions return views into the caller's characters, which must outlive the result; functions
 * that build text return new strings. ToLower and ToUpper look at single bytes and change ASCII
 * letters alone. The Unicode case mappers, ToASCII and ToValidUTF8 walk the text through
 * EachCodePoint, whose second callback decides what becomes of each invalid byte. Fold hands the
 * whole text to utf8proc at once, since composing can join neighbouring code points.
 */
#include "shared/base/strings.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "shared/base/ascii.h"
#include "shared/base/utf8.h"

namespace gorvik::strs {
namespace {
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

// The emptiness test comes first in both loops because front() and back() need at least one
// character. Text of white space alone ends up empty.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// cutset is a set of single bytes, not a prefix: "xyxa" with cutset "xy" gives "a".
std::string_view TrimLeft(std::string_view s, std::string_view cutset) {
  while (!s.empty() && cutset.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s, std::string_view cutset) {
  while (!s.empty() && cutset.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

std::string ToLower(std::string_view s) {
  std::string r(s);
  // Bytes of multi-byte UTF-8 characters are 0x80 or above, so they fall outside the range and
  // pass unchanged.
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string ToUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// substr shortens the count to what s has, so an s shorter than p compares unequal.
bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test must come first: with a shorter s the subtraction would wrap round and substr
// would throw.
bool HasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

bool EqualFoldASCII(std::string_view a, std::string_view b) { return ToLower(a) == ToLower(b); }

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // find matches an empty separator without moving on, so this case is handled apart and gives one
  // string per byte.
  if (sep.empty()) {
    for (char c : s) out.emplace_back(1, c);
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // The rest is added even when empty: "a,,b" at "," gives "a", "" and "b", and an empty s
      // gives one empty part.
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsSpace(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !IsSpace(s[i])) ++i;
    // After trailing white space start equals i, so no empty part is added, unlike in Split.
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

Result<std::vector<std::string>> SplitCommand(std::string_view s) {
  std::vector<std::string> out;
  std::string word;
  // Tracked apart from the text of word, so that a quoted empty argument '' still counts as a
  // word.
  bool in_word = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (IsSpace(c)) {
      if (in_word) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word
      // starts.
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'' || c == '"') {
      const std::size_t close = [&] {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
          // Steps over \" so that it does not close the quote; ReplaceAll below turns it into a
          // plain quote. Single quotes have no such escape.
          if (c == '"' && s[j] == '\\' && j + 1 < s.size() && s[j + 1] == '"') {
            ++j;
            continue;
          }
          if (s[j] == c) return j;
        }
        return std::string_view::npos;
      }();
      if (close == std::string_view::npos) return Error::New("unclosed quote");
      const std::string_view inner = s.substr(i + 1, close - i - 1);
      // Quoted text is added to the word being built, so a"b c"d becomes the one word ab cd.
      word += c == '"' ? ReplaceAll(inner, "\\\"", "\"") : std::string(inner);
      i = close;
      continue;
    }
    if (c == '\\' && i + 1 < s.size() && (IsSpace(s[i + 1]) || s[i + 1] == '"' || s[i + 1] == '\'')) {
      word += s[++i];
      continue;
    }
    word += c;
  }
  if (in_word) out.push_back(std::move(word));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match at start for ever without moving on.
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    // The search goes on in s after the match, so inserted text is not searched again: "aaa" with
    // "aa" replaced by "a" gives "aa".
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

bool ParseInt(std::string_view s, long long* out) {
  if (s.empty()) return false;
  std::string_view digits = s;
  bool neg = false;
  if (digits[0] == '+' || digits[0] == '-') {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  unsigned long long v = 0;
  // Parsing as unsigned makes from_chars refuse a second sign, so "+-5" fails. The r.ptr test
  // refuses trailing text such as "12x". *out is left untouched on failure.
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
  if (neg) {
    // The negative range reaches one further than the positive one. That last value,
    // 9223372036854775808, does not fit in long long before negation, so it is written out as a
    // constant expression.
    if (v > 9223372036854775808ULL) return false;
    *out =
        v == 9223372036854775808ULL ? static_cast<long long>(-9223372036854775807LL - 1) : -static_cast<long long>(v);
  } else {
    if (v > 9223372036854775807ULL) return false;
    *out = static_cast<long long>(v);
  }
  return true;
}

std::string Fold(std::string_view s) {
  utf8proc_uint8_t* folded = nullptr;
  const auto n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                   &folded, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // A negative result is an error code, such as for invalid UTF-8, not a length.
  if (n < 0) {
    std::free(folded);
    return ToLower(s);
  }
  std::string out(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(n));
  std::free(folded);
  return out;
}

// Equal bytes need no folding, so the two utf8proc passes are skipped for them.
bool EqualFold(std::string_view a, std::string_view b) { return a == b || Fold(a) == Fold(b); }

namespace {
std::string MapCodePoints(std::string_view s, utf8proc_int32_t (*map)(utf8proc_int32_t)) {
  std::string out;
  out.reserve(s.size());
  EachCodePoint(
      s,
      [&](utf8proc_int32_t cp, std::string_view) {
        // Four bytes are enough for one code point in UTF-8. The mapped one may need more or fewer
        // bytes than the original, so the reserved size is only a first estimate.
        utf8proc_uint8_t buf[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(map(cp), buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
      },
      [&](char byte) { out.push_back(byte); });
  return out;
}
}  // namespace

std::string ToLowerUnicode(std::string_view s) { return MapCodePoints(s, utf8proc_tolower); }
std::string ToUpperUnicode(std::string_view s) { return MapCodePoints(s, utf8proc_toupper); }

namespace {

// Letters that compatibility decomposition leaves whole, and the ASCII
// readers write for them.
struct Letter {
  utf8proc_int32_t cp;
  std::string_view ascii;
};
constexpr Letter kLetters[] = {
    {.cp = 0x00DF, .ascii = "ss"}, {.cp = 0x1E9E, .ascii = "SS"}, {.cp = 0x00E6, .ascii = "ae"},
    {.cp = 0x00C6, .ascii = "AE"}, {.cp = 0x00F8, .ascii = "o"},  {.cp = 0x00D8, .ascii = "O"},
    {.cp = 0x00FE, .ascii = "th"}, {.cp = 0x00DE, .ascii = "Th"}, {.cp = 0x00F0, .ascii = "d"},
    {.cp = 0x00D0, .ascii = "D"},  {.cp = 0x0111, .ascii = "d"},  {.cp = 0x0110, .ascii = "D"},
    {.cp = 0x0142, .ascii = "l"},  {.cp = 0x0141, .ascii = "L"},  {.cp = 0x0153, .ascii = "oe"},
    {.cp = 0x0152, .ascii = "OE"}, {.cp = 0x0131, .ascii = "i"},  {.cp = 0x0127, .ascii = "h"},
    {.cp = 0x0126, .ascii = "H"},  {.cp = 0x0167, .ascii = "t"},  {.cp = 0x0166, .ascii = "T"},
    {.cp = 0x014B, .ascii = "ng"}, {.cp = 0x014A, .ascii = "NG"}, {.cp = 0x0138, .ascii = "q"},
};

}  // namespace

std::string ToASCII(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  EachCodePoint(
      s,
      [&](utf8proc_int32_t cp, std::string_view bytes) {
        if (cp < 0x80) {
          out.push_back(static_cast<char>(cp));
          return;
        }
        // The table goes before utf8proc, which would hand these letters back whole.
        for (const Letter& l : kLetters) {
          if (l.cp == cp) {
            out.append(l.ascii);
            return;
          }
        }
        utf8proc_uint8_t* mapped = nullptr;
        // Decomposes this one code point and strips its marks: "é" becomes "e" plus an accent,
        // then "e". The compatibility option also opens up ligatures, so U+FB01 becomes "fi".
        const auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data()),
                                    static_cast<utf8proc_ssize_t>(bytes.size()), &mapped,
                                    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT |
                                                                   UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK));
        std::string_view m = n >= 0
                                 ? std::string_view(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n))
                                 : std::string_view();
        // A mark on its own maps to nothing and is dropped.
        const bool ascii =
            n >= 0 && std::all_of(m.begin(), m.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // If anything outside ASCII remains, as with a Greek letter, the original bytes are kept,
        // so the result need not be pure ASCII. m points into mapped, which may be freed only
        // after this.
        out.append(ascii ? m : bytes);
        std::free(mapped);
      },
      [&](char byte) { out.push_back(byte); });
  return out;
}

std::string ToValidUTF8(std::string_view s, std::string_view replacement) {
  std::string out;
  out.reserve(s.size());
  // The replacement is added once per invalid byte, not once per run: two stray bytes give two
  // replacements.
  EachCodePoint(
      s, [&](utf8proc_int32_t, std::string_view bytes) { out.append(bytes); }, [&](char) { out.append(replacement); });
  return out;
}

std::string ReplaceControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the cast
    // keeps UTF-8 text intact. Tabs and line breaks do become '?'.
    auto u = static_cast<unsigned char>(c);
    out += (u < 0x20 || u == 0x7f) ? '?' : c;
  }
  return out;
}

}  // namespace gorvik::strs
