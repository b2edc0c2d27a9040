// Reading a WAD infobox out of wikitext.
//
// The two patterns ("{{ wad" followed by a word boundary, and
// "{{ dwforums | N }}") are matched by the small scanners below rather than
// std::regex: libstdc++'s regex engine recurses once per character it
// consumes, so a hostile 2 MiB answer (a long run of spaces after "{{") can
// exhaust the stack, while these scanners are linear and need no stack.
#include <cstddef>

#include "client/internal/play/doomwiki/doomwiki.h"
#include "shared/base/strings.h"

namespace gorvik::doomwiki {
namespace {

// The white space of the patterns' \s.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// Where the "{{" before word starts, when only white space separates them
// (word at position at); npos otherwise.
std::size_t OpeningBefore(std::string_view s, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && IsSpace(s[i - 1])) --i;
  if (i < 2 || s[i - 1] != '{' || s[i - 2] != '{') return std::string_view::npos;
  return i - 2;
}

// Every position of word in s, compared ignoring ASCII letter case, from
// position from; npos when there is none.
std::size_t FindFold(std::string_view s, std::string_view word, std::size_t from) {
  for (std::size_t i = from; i + word.size() <= s.size(); ++i) {
    if (strs::EqualFoldASCII(s.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> WadInfobox(std::string_view text) {
  // The first "{{", white space, "wad" and a word boundary.
  std::size_t start = std::string_view::npos;
  for (std::size_t at = FindFold(text, "wad", 0); at != std::string_view::npos; at = FindFold(text, "wad", at + 1)) {
    const std::size_t end = at + 3;
    if (end < text.size() && IsWordChar(text[end])) continue;
    start = OpeningBefore(text, at);
    if (start != std::string_view::npos) break;
  }
  if (start == std::string_view::npos) return std::nullopt;

  int depth = 0;
  for (std::size_t i = start; i < text.size();) {
    if (text.compare(i, 2, "{{") == 0) {
      ++depth;
      i += 2;
    } else if (text.compare(i, 2, "}}") == 0) {
      if (depth == 1) return std::string(text.substr(start + 2, i - start - 2));
      --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::vector<std::string> InfoboxParams(std::string_view body) {
  std::vector<std::string> pieces;
  std::string cur;
  int depth = 0;
  for (std::size_t i = 0; i < body.size();) {
    const std::string_view pair = body.substr(i, 2);
    if (pair == "{{" || pair == "[[") {
      ++depth;
      cur += pair;
      i += 2;
    } else if (pair == "}}" || pair == "]]") {
      if (depth > 0) --depth;
      cur += pair;
      i += 2;
    } else if (body[i] == '|' && depth == 0) {
      pieces.push_back(std::move(cur));
      cur.clear();
      ++i;
    } else {
      cur += body[i++];
    }
  }
  pieces.push_back(std::move(cur));
  pieces.erase(pieces.begin());  // the template's name
  return pieces;
}

std::optional<std::string> InfoboxParam(const std::vector<std::string>& params, std::string_view name) {
  for (const std::string& p : params) {
    const std::size_t eq = p.find('=');
    if (eq == std::string::npos) continue;
    if (!strs::EqualFold(strs::TrimSpace(std::string_view(p).substr(0, eq)), name)) continue;
    return std::string(strs::TrimSpace(std::string_view(p).substr(eq + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> DwforumsThread(std::string_view text) {
  constexpr std::string_view kName = "dwforums";
  for (std::size_t at = FindFold(text, kName, 0); at != std::string_view::npos; at = FindFold(text, kName, at + 1)) {
    if (OpeningBefore(text, at) == std::string_view::npos) continue;
    std::size_t i = SkipSpace(text, at + kName.size());
    if (i >= text.size() || text[i] != '|') continue;
    i = SkipSpace(text, i + 1);
    const std::size_t digits = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == digits) continue;
    const std::string_view number = text.substr(digits, i - digits);
    i = SkipSpace(text, i);
    if (text.compare(i, 2, "}}") != 0) continue;
    return std::string(number);
  }
  return std::nullopt;
}

}  // namespace gorvik::doomwiki
