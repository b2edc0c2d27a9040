/*
 * Decides which source handles an input and cleans names and text that come from outside. Classify
 * sorts the input, RoutedSource::Resolve passes it to the source for that class and stamps its
 * index on each match, and Fetch uses that index to return to the same source. SanitizeName,
 * CacheName and PrintableText keep no state and work on their arguments alone.
 */
#include "client/internal/wads/source/source.h"

#include <cctype>

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::wads::source {

bool HasScheme(std::string_view input, std::string_view scheme) {
  return input.size() >= scheme.size() && strs::EqualFoldASCII(input.substr(0, scheme.size()), scheme);
}

InputClass Classify(sys::FS& fs, std::string_view raw, const std::set<std::string>* names) {
  const std::string input(strs::TrimSpace(raw));
  if (input.empty()) return InputClass::kQuery;
  // The catalog comes before schemes and disk, so a cataloged name wins over a file of the same
  // name. The comparison is exact, letter case included.
  if (names != nullptr && names->count(input) > 0) return InputClass::kCataloged;
  if (HasScheme(input, "http://") || HasScheme(input, "https://")) return InputClass::kURL;
  if (HasScheme(input, "idgames://")) return InputClass::kIdgames;
  // The disk is asked last, so an address never reaches Stat.
  if (fs.Stat(input).ok()) return InputClass::kLocal;
  return InputClass::kQuery;
}

bool LooksLikePath(std::string_view raw) {
  const std::string_view s = strs::TrimSpace(raw);
  if (s.empty()) return false;
  if (s.front() == '/' || s.front() == '\\' || s.front() == '~' || strs::HasPrefix(s, "./") ||
      strs::HasPrefix(s, "../") || strs::HasPrefix(s, ".\\") || strs::HasPrefix(s, "..\\")) {
    return true;
  }
  // A drive needs its separator: "C:\x" counts, "C:x" does not. The cast is needed because isalpha
  // is undefined for negative char values.
  const bool drive =
      s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && (s[2] == '/' || s[2] == '\\');
  return drive || (s.find_first_of("/\\") != std::string_view::npos && s.find(' ') == std::string_view::npos);
}

Result<std::vector<Match>> RoutedSource::Resolve(const sys::Context& ctx, std::string_view input) {
  Source* src = nullptr;
  int idx = 0;
  // No catalog names are passed, so the class depends on the input's form and the disk alone.
  const InputClass cls = Classify(fs_, input);
  // A path that is not there is a typo or a moved file, not a name to
  // search for: searching would send a private path to the archive.
  if (cls == InputClass::kQuery && LooksLikePath(input)) {
    return Errorf("%s: no such file or directory", strs::TrimSpace(input));
  }
  switch (cls) {
    case InputClass::kLocal:
      src = &local_;
      idx = 0;
      break;
    case InputClass::kURL:
      src = &http_;
      idx = 1;
      break;
    case InputClass::kIdgames:
    case InputClass::kQuery:
      src = &idgames_;
      idx = 2;
      break;
    case InputClass::kCataloged:
      return std::vector<Match>{};
  }
  auto found = src->Resolve(ctx, input);
  if (!found.ok()) return found.error();
  // Overwrites whatever index the source set. The numbers must agree with the cases in Fetch.
  for (Match& m : *found) m.source_idx = idx;
  return found;
}

Result<FetchResult> RoutedSource::Fetch(const sys::Context& ctx, const Match& m) {
  switch (m.source_idx) {
    case 0:
      return local_.Fetch(ctx, m);
    case 1:
      return http_.Fetch(ctx, m);
    case 2:
      return idgames_.Fetch(ctx, m);
    default:
      return Errorf("RoutedSource.Fetch: bad source index %d", m.source_idx);
  }
}

std::string SanitizeName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    // Separators are dropped, not replaced, so "a/b" becomes "ab" and the result stays a single
    // path element.
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) continue;
    out += c;
  }
  // Trimming comes after the dropping, which may expose new dots or spaces at the ends. ".." is
  // trimmed to nothing and becomes "download.bin", so it cannot name the parent folder.
  out = std::string(strs::TrimLeft(strs::TrimRight(out, " ."), " ."));
  return out.empty() ? "download.bin" : out;
}

std::string CacheName(std::string_view url, std::string_view base) {
  return digest::Sha256Hex(url).substr(0, 16) + "/" + SanitizeName(base);
}

std::string PrintableText(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // C1 control characters (U+0080 to U+009F) are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      // Skips the second byte of the pair as well. Other characters that start with C2, such as C2
      // A9, are kept whole.
      ++i;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace gorvik::wads::source
