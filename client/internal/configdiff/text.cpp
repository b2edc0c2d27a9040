/*
 * Decides whether two setting values mean the same and turns arbitrary bytes into one-line text.
 * SameValue tries plain and unquoted text first and parses both sides with ReadNumber when neither
 * matches. Printable works independently of that, walking the bytes through utf8proc.
 */
#include "client/internal/configdiff/text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <utf8proc.h>

#include "shared/base/format.h"

namespace gorvik::configdiff {

namespace {

// For an integer, real is filled as well, so that "1" can be compared with "1.0"; whole has a
// meaning only when integral is set.
struct Number {
  bool integral = false;
  long long whole = 0;
  double real = 0;
};

// s read as a number the way the engines read settings, or nothing when s
// is not wholly a number.
std::optional<Number> ReadNumber(std::string_view s, LeadingZero zero) {
  if (s.empty() || s.size() > 64) return std::nullopt;
  // strtoll and strtod need a terminated string, which a string_view does not promise.
  const std::string text(s);
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  // Hex is tested first because e is also a hex digit: "0x1e" must stay on the integer path.
  const bool hex = text.find_first_of("xX") != std::string::npos;
  const bool real = !hex && text.find_first_of(".eE") != std::string::npos;
  if (!real) {
    // Base 0 lets the prefix choose, so "010" is 8; base 10 makes it 10. Under kOctal "08" stops
    // at the 8 and is no number.
    const long long v = std::strtoll(begin, &end, hex || zero == LeadingZero::kOctal ? 0 : 10);
    // strtoll skips leading blanks by itself, so they are refused here; errno catches values out
    // of range.
    if (errno != 0 || end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(*begin))) {
      return std::nullopt;
    }
    return Number{.integral = true, .whole = v, .real = static_cast<double>(v)};
  }
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || std::isspace(static_cast<unsigned char>(*begin)) || !std::isfinite(v)) {
    return std::nullopt;
  }
  return Number{.integral = false, .whole = 0, .real = v};
}

std::string_view Unquoted(std::string_view s) {
  // The length test keeps a lone quote from serving as both the opening and the closing one.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

bool SameValue(std::string_view a, std::string_view b, LeadingZero zero) {
  if (a == b) return true;
  if (Unquoted(a) == Unquoted(b)) return true;
  const auto x = ReadNumber(a, zero);
  const auto y = ReadNumber(b, zero);
  if (!x || !y) return false;
  // Integers are compared exactly, since as floats 16777217 and 16777216 would be equal.
  if (x->integral && y->integral) return x->whole == y->whole;
  // The engines keep real-valued settings as 32-bit floats and write them
  // back in their own spelling: 0.6 comes back as 0.6000000238418579.
  return static_cast<float>(x->real) == static_cast<float>(y->real);
}

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      // An undecodable byte is escaped alone, and decoding resumes at the very next byte.
      out += Sprintf("\\x%02x", static_cast<int>(*p));
      ++p;
      --left;
      continue;
    }
    if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) {
      out += cp < 0x80 ? Sprintf("\\x%02x", static_cast<int>(cp)) : Sprintf("\\u%04x", static_cast<int>(cp));
    } else if (cp == '\\') {
      out += "\\\\";
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    }
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace gorvik::configdiff
