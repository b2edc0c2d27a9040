#include "client/internal/sys/shell.h"

namespace gorvik::sys::shell {
namespace {

bool Alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Bare when every byte is a letter, a digit, a byte of a non-ASCII letter or
// one of safe; a word starting with one of lead_unsafe is quoted too.
bool Bare(std::string_view w, std::string_view safe, std::string_view lead_unsafe) {
  if (w.empty() || lead_unsafe.find(w.front()) != std::string_view::npos) return false;
  for (unsigned char c : w) {
    if (!Alnum(c) && c < 0x80 && safe.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

namespace internal {

std::string QuotePOSIX(std::string_view word) {
  if (Bare(word, "_-.,:/@%+=", "=")) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string QuoteWindows(std::string_view word) {
  // "@" opens a splat in PowerShell only at a word's start.
  if (Bare(word, "_-.:\\/+@", "@")) return std::string(word);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace internal

std::string Command(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += Quote(w);
  }
  return out;
}

std::string Command(std::initializer_list<std::string_view> words) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ' ';
    out += Quote(w);
  }
  return out;
}

}  // namespace gorvik::sys::shell
