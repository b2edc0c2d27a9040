// A small printf of our own: std::format is missing from g++ 12, and the
// message texts need %q and %w, which no standard formatter has.
#include "shared/base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gorvik {
namespace {

// The flags, width and precision parsed from one directive; -1 means not given. FormatV fills it,
// Render uses plus and prec, and Pad uses the rest.
struct Spec {
  bool minus = false;
  bool plus = false;
  bool zero = false;
  int width = -1;
  int prec = -1;
};

// Decodes one UTF-8 sequence at s[i]; returns its length (0 when invalid).
int DecodeRune(std::string_view s, std::size_t i, char32_t* out) {
  const auto c0 = static_cast<unsigned char>(s[i]);
  if (c0 < 0x80) {
    *out = c0;
    return 1;
  }
  int len = 0;
  char32_t cp = 0;
  // The lead byte gives the length and the top bits, and each continuation byte adds six more. For
  // E2 82 AC, cp goes from 2 to 0x82 to 0x20AC, the euro sign.
  if ((c0 & 0xE0) == 0xC0) {
    len = 2;
    cp = c0 & 0x1F;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3;
    cp = c0 & 0x0F;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4;
    cp = c0 & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; checking here keeps the loop below
  // within s.
  if (i + static_cast<std::size_t>(len) > s.size()) return 0;
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 AF would decode to 0x2F,
  // below 0x80, so this overlong form is rejected, as are surrogates and values above 0x10FFFF.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

// Pads to the width in code points and never shortens a longer body. Left alignment wins over zero
// filling.
void Pad(std::string& out, const std::string& body, const Spec& sp) {
  const std::size_t runes = RuneCount(body);
  const std::size_t w = sp.width > 0 ? static_cast<std::size_t>(sp.width) : 0;
  if (runes >= w) {
    out += body;
    return;
  }
  const std::size_t fill = w - runes;
  if (sp.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (sp.zero && !body.empty() && (body[0] == '-' || body[0] == '+')) {
    // The sign goes before the zeros: -42 at width 5 with the zero flag becomes "-0042".
    out += body[0];
    out.append(fill, '0');
    out.append(body, 1);
  } else {
    out.append(fill, sp.zero ? '0' : ' ');
    out += body;
  }
}

std::string FixedFloat(double d, int prec) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, prec < 0 ? 6 : prec);
  return std::string(buf, r.ptr);
}

std::string ValueText(const FmtArg& a) {
  switch (a.kind()) {
    case FmtArg::Kind::kStr:
      return std::string(a.str());
    case FmtArg::Kind::kInt:
      return std::to_string(a.i());
    case FmtArg::Kind::kUint:
      return std::to_string(a.u());
    case FmtArg::Kind::kDouble:
      return FormatFloat(a.d());
    case FmtArg::Kind::kBool:
      return a.b() ? "true" : "false";
    case FmtArg::Kind::kError:
      // An empty error has no text of its own, so it is shown as "<nil>".
      return !a.err().ok() ? a.err().message() : "<nil>";
    case FmtArg::Kind::kStrList: {
      std::string s = "[";
      for (std::size_t i = 0; i < a.list().size(); ++i) {
        if (i) s += ' ';
        s += a.list()[i];
      }
      return s + "]";
    }
  }
  return {};
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

// Turns one argument into text without padding. A verb that does not suit the argument's kind
// mostly falls back to the plain text from ValueText, so a mismatch still prints something.
std::string Render(char verb, const FmtArg& a, const Spec& sp, Error* wrapped) {
  switch (verb) {
    case 'w':
      // wrapped is null when called from Sprintf, where %w is then only text. With several %w
      // errors, the last one becomes the cause.
      if (wrapped && a.kind() == FmtArg::Kind::kError) *wrapped = a.err();
      return ValueText(a);
    case 'q':
      if (a.kind() == FmtArg::Kind::kStrList) {
        std::string s = "[";
        for (std::size_t i = 0; i < a.list().size(); ++i) {
          if (i) s += ' ';
          s += Quote(a.list()[i]);
        }
        return s + "]";
      }
      return Quote(ValueText(a));
    case 'x':
      if (a.kind() == FmtArg::Kind::kStr) return Hex(a.str());
      if (a.kind() == FmtArg::Kind::kInt || a.kind() == FmtArg::Kind::kUint) {
        char buf[32];
        const unsigned long long v = a.kind() == FmtArg::Kind::kInt ? static_cast<unsigned long long>(a.i()) : a.u();
        auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
        return std::string(buf, r.ptr);
      }
      return ValueText(a);
    case 'f':
      if (a.kind() == FmtArg::Kind::kDouble) return FixedFloat(a.d(), sp.prec);
      if (a.kind() == FmtArg::Kind::kInt) return FixedFloat(static_cast<double>(a.i()), sp.prec);
      return ValueText(a);
    case 'd':
      if (sp.plus && a.kind() == FmtArg::Kind::kInt && a.i() >= 0) return std::string("+").append(ValueText(a));
      return ValueText(a);
    case 'c':
      // Encodes the number as UTF-8 by hand. For example, 0xE9 takes the two-byte branch and gives
      // C3 A9.
      if (a.kind() == FmtArg::Kind::kInt || a.kind() == FmtArg::Kind::kUint) {
        std::string s;
        auto cp = static_cast<char32_t>(a.kind() == FmtArg::Kind::kInt ? a.i() : static_cast<long long>(a.u()));
        if (cp < 0x80) {
          s += static_cast<char>(cp);
        } else if (cp < 0x800) {
          s += static_cast<char>(0xC0 | (cp >> 6));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          s += static_cast<char>(0xE0 | (cp >> 12));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          s += static_cast<char>(0xF0 | (cp >> 18));
          s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return s;
      }
      return ValueText(a);
    case 's': {
      std::string s = ValueText(a);
      if (sp.prec >= 0 && static_cast<std::size_t>(sp.prec) < s.size()) s.resize(static_cast<std::size_t>(sp.prec));
      return s;
    }
    default:  // 'v', 't' and anything else
      return ValueText(a);
  }
}

}  // namespace

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const int len = DecodeRune(s, i, &cp);
    // An invalid byte counts as one and the scan moves on by one byte, so the loop always
    // advances.
    i += len > 0 ? static_cast<std::size_t>(len) : 1;
    ++n;
  }
  return n;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const int len = DecodeRune(s, i, &cp);
    // Must come before any use of cp, which DecodeRune leaves unset on failure. Only one byte is
    // escaped, so decoding resumes at the very next byte.
    if (len == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
          out += buf;
        } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0xFEFF || cp == 0x2028 || cp == 0x2029) {
          // These are the C1 controls, the byte order mark and the line and paragraph separators,
          // which would be invisible or could break a line. All fit in four hex digits.
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
          out += buf;
        } else {
          out.append(s.substr(i, static_cast<std::size_t>(len)));
        }
    }
    i += static_cast<std::size_t>(len);
  }
  out += '"';
  return out;
}

// Takes the shortest digits and the exponent from to_chars, then places the decimal point itself.
// 1234.5 arrives as "1.2345e+03", giving digits "12345" and exponent 3, so four digits go before
// the point.
std::string FormatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  // Shortest round-trip digits in scientific form, e.g. "1.5e+00".
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  const auto epos = sci.find('e');
  // The 'e' is always found because NaN and infinities have returned already; atoi reads the
  // signed exponent after it.
  const int exp = std::atoi(sci.c_str() + epos + 1);
  std::string mant = sci.substr(0, epos);
  bool neg = false;
  if (!mant.empty() && mant[0] == '-') {
    neg = true;
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  const int eprec = 6;  // the %v rule: exponent form from 1e+06 and below 1e-04
  std::string out;
  if (exp < -4 || exp >= eprec) {
    out = digits.substr(0, 1);
    // Appends the digits from index 1 on, so 1234567 becomes "1.234567e+06", while a single digit
    // gets no point, as in "1e+06".
    if (digits.size() > 1) out.append(".").append(digits, 1);
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
  } else if (exp < 0) {
    // 0.0001 has digit "1" and exponent -4, so three zeros go between the point and the digit.
    out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  } else {
    const auto intlen = static_cast<std::size_t>(exp + 1);
    // Too few digits to reach the point, so zeros fill the gap: 10 has digit "1" and two integer
    // places.
    if (digits.size() <= intlen) {
      out = digits + std::string(intlen - digits.size(), '0');
    } else {
      out = digits.substr(0, intlen) + "." + digits.substr(intlen);
    }
  }
  return neg ? "-" + out : out;
}

// Copies plain text and expands each directive in the order flags, width, precision, verb.
// Arguments are used strictly from left to right, and those left over are ignored. n must not
// count the extra empty argument that Sprintf and Errorf add to keep their arrays from being
// empty.
std::string FormatV(std::string_view fmt, const FmtArg* args, std::size_t n, Error* wrapped) {
  std::string out;
  out.reserve(fmt.size() + 32);
  std::size_t argi = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    ++i;
    // Zeros are taken as flags here, so "%03d" gives the zero flag and then width 3.
    for (; i < fmt.size(); ++i) {
      if (fmt[i] == '-')
        sp.minus = true;
      else if (fmt[i] == '+')
        sp.plus = true;
      else if (fmt[i] == '0')
        sp.zero = true;
      else
        break;
    }
    // The width argument comes before the value: "%-*s" with 5 and "ab" uses 5 here and leaves
    // "ab" for the verb.
    if (i < fmt.size() && fmt[i] == '*') {
      if (argi < n) {
        const FmtArg& w = args[argi++];
        long long wv = w.kind() == FmtArg::Kind::kInt ? w.i() : static_cast<long long>(w.u());
        // A negative width means left alignment with its absolute value.
        if (wv < 0) {
          sp.minus = true;
          wv = -wv;
        }
        sp.width = static_cast<int>(wv);
      }
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // The first digit replaces the -1 marker and later ones shift it, so "30" gives 3 and then
        // 30.
        sp.width = (sp.width < 0 ? 0 : sp.width * 10) + (fmt[i] - '0');
        ++i;
      }
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A point without digits means precision 0, which differs from no precision: %f then prints
      // no decimals instead of six.
      sp.prec = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        sp.prec = sp.prec * 10 + (fmt[i] - '0');
        ++i;
      }
    }
    if (i >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = fmt[i];
    // A literal percent sign uses up no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // A missing argument shows up in the text, as "%!d(MISSING)", instead of reading past the
    // array.
    if (argi >= n) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    Pad(out, Render(verb, args[argi++], sp, wrapped), sp);
  }
  return out;
}

}  // namespace gorvik
