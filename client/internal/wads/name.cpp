#include "client/internal/wads/name.h"

#include <algorithm>
#include <array>

#include "shared/base/ascii.h"
#include "shared/base/strings.h"

namespace gorvik::wads {
namespace {

constexpr std::array<std::string_view, 8> kKnownExts = {".zip", ".7z", ".rar", ".wad", ".pk3", ".pk7", ".deh", ".bex"};

// Names Windows keeps for devices, whatever the extension.
bool IsDeviceName(std::string_view s) {
  if (s == "con" || s == "prn" || s == "aux" || s == "nul") return true;
  return s.size() == 4 && (s.substr(0, 3) == "com" || s.substr(0, 3) == "lpt") && s[3] >= '1' && s[3] <= '9';
}

std::string LastElement(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  while (!s.empty() && s.back() == '/') s.pop_back();
  if (s.empty()) return "/";
  const auto slash = s.find_last_of('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// One hyphen per character that is not a-z or 0-9; a multi-byte UTF-8
// character counts once.
std::string Hyphenate(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 1;
    if (c >= 0xC0) {
      while (i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80 && len < 4) ++len;
    }
    out += ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ? static_cast<char>(c) : '-';
    i += len;
  }
  return out;
}

}  // namespace

std::string CanonicalName(std::string_view input) {
  std::string s(strs::TrimSpace(input));
  if (s.empty()) return "";
  if (const auto at = s.find("://"); at != std::string::npos && at > 0) {
    // An address names its file by its path: the query, the fragment and
    // any user name before the host are not part of the name.
    s = s.substr(at + 3);
    s.erase(std::min(s.find_first_of("?#"), s.size()));
    if (const auto userEnd = s.find('@'); userEnd != std::string::npos && userEnd < s.find('/'))
      s.erase(0, userEnd + 1);
  }
  s = LastElement(s);
  if (const auto dot = s.rfind('.'); dot != std::string::npos) {
    for (std::string_view ext : kKnownExts) {
      if (strs::EqualFoldASCII(std::string_view(s).substr(dot), ext)) {
        s.erase(dot);
        break;
      }
    }
  }
  if (const auto cut = s.find(" - "); cut != std::string::npos && cut > 0) s.erase(cut);
  // Letters outside ASCII keep their reading ("Größe" is "grosse").
  s = Hyphenate(strs::ToLowerUnicode(strs::ToASCII(s)));
  while (s.find("--") != std::string::npos) s = strs::ReplaceAll(s, "--", "-");
  s = std::string(strs::TrimLeft(strs::TrimRight(s, "-"), "-"));
  if (IsDeviceName(s)) s += "-wad";
  return s;
}

std::string TypedCatalogName(std::string_view input) {
  std::string name = CanonicalName(input);
  if (name == input) return name;
  const bool ascii =
      std::all_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii && name == strs::ToLower(strs::ToASCII(strs::ToLowerUnicode(input)))) return name;
  return "";
}

bool NameMatches(std::string_view text, std::string_view query) {
  const std::string lower = strs::ToLowerUnicode(text);
  const std::string ascii = strs::ToLower(strs::ToASCII(lower));
  const std::string q = strs::ToLowerUnicode(query);
  const std::string q_ascii = strs::ToLower(strs::ToASCII(q));
  // Names stored before letters were transliterated have a hyphen for each.
  const std::string q_hyphens = Hyphenate(q);
  for (const std::string& hay : {lower, ascii}) {
    for (const std::string& needle : {q, q_ascii, q_hyphens}) {
      if (strs::Contains(hay, needle)) return true;
    }
  }
  return false;
}

std::string NameOrDigest(std::string_view input, std::string_view sha256) {
  std::string name = CanonicalName(input);
  if (name.empty() && sha256.size() >= 8) name = "wad-" + strs::ToLower(sha256.substr(0, 8));
  return name;
}

}  // namespace gorvik::wads
