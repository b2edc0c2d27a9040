#include "client/internal/upstream/url.h"

#include <algorithm>

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::upstream {
namespace {

bool IsSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

Error ParseErr(std::string_view raw, std::string_view reason) { return Errorf("parse %q: %s", Redact(raw), reason); }

// Splits "host[:port]" (with an optional bracketed IPv6 host) into u.
Error ParseHostPort(std::string_view raw, std::string_view hp, URL& u) {
  std::string_view host = hp;
  std::string_view port;
  if (!hp.empty() && hp[0] == '[') {
    const auto close = hp.find(']');
    if (close == std::string_view::npos) return ParseErr(raw, "missing ']' in host");
    host = hp.substr(1, close - 1);
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return ParseErr(raw, Sprintf("invalid port %q after host", rest));
      port = rest.substr(1);
    }
  } else if (const auto colon = hp.rfind(':'); colon != std::string_view::npos) {
    host = hp.substr(0, colon);
    port = hp.substr(colon + 1);
  }
  for (char c : host) {
    if (c == ' ' || c == '/' || c == '\\' || c == '[' || c == ']' || c == '@')
      return ParseErr(raw, Sprintf("invalid character %q in host name", std::string(1, c)));
  }
  for (char c : port) {
    if (c < '0' || c > '9')
      return ParseErr(raw, Sprintf("invalid port %q after host", std::string(":") + std::string(port)));
  }
  if (port.size() > 5 || (!port.empty() && std::stoi(std::string(port)) > 65535))
    return ParseErr(raw, Sprintf("invalid port %q after host", std::string(":") + std::string(port)));
  u.host = strs::ToLower(host);
  u.port = std::string(port);
  return Error();
}

std::string Escape(std::string_view s, bool query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const bool keep =
        IsUnreserved(c) ||
        (!query && (c == '$' || c == '&' || c == '+' || c == ',' || c == ':' || c == ';' || c == '=' || c == '@'));
    if (keep) {
      out += c;
    } else if (query && c == ' ') {
      out += '+';
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PathUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string URL::HostPort() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return port.empty() ? h : h + ":" + port;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!host.empty() || !userinfo.empty() || !port.empty()) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += HostPort();
  }
  out += path;
  if (!query.empty()) out += "?" + query;
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<URL> ParseURL(std::string_view raw) {
  for (char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return ParseErr(raw, "invalid control character in URL");
  }
  URL u;
  std::string_view rest = raw;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // A scheme is letters, digits and "+-." up to the first ":", starting with a letter.
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == ':') {
      if (i == 0) return ParseErr(raw, "missing protocol scheme");
      u.scheme = strs::ToLower(rest.substr(0, i));
      rest = rest.substr(i + 1);
      break;
    }
    if (!IsSchemeChar(c, i == 0)) break;
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (strs::HasPrefix(rest, "//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // Some clients read "\" as "/", which would make them see another host.
    if (authority.find('\\') != std::string_view::npos) return ParseErr(raw, "invalid character \"\\\\\" in host name");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    if (Error err = ParseHostPort(raw, authority, u); !err.ok()) return err;
  }
  u.path = std::string(rest);
  return u;
}

bool IsLoopbackHost(std::string_view host) {
  const std::string h = strs::ToLower(host);
  return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

Error CheckDownloadURL(std::string_view url) {
  auto u = ParseURL(url);
  if (!u.ok()) return u.error();
  if (!u->IsAbs()) return Errorf("%q is not an absolute http(s) address", Redact(url));
  if (u->scheme == "https") return Error();
  if (u->scheme == "http") {
    if (IsLoopbackHost(u->host)) return Error();
    return Errorf("%q: plain http is allowed only for localhost, 127.0.0.1 or ::1; use https", Redact(url));
  }
  return Errorf("%q: unsupported scheme %q (use https)", Redact(url), u->scheme);
}

std::string Redact(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const auto mark = text.find("://", pos);
    if (mark == std::string_view::npos) break;
    const std::size_t start = mark + 3;
    out.append(text.substr(pos, start - pos));
    // The authority ends where a path, query or fragment starts, or (inside
    // a message) at white space; quotes and other punctuation after it are
    // kept in the span, since the last "@" in it is what ends a user part.
    std::size_t end = start;
    while (end < text.size() && std::string_view("/?#").find(text[end]) == std::string_view::npos &&
           std::string_view(" \t\r\n").find(text[end]) == std::string_view::npos)
      ++end;
    const std::string_view authority = text.substr(start, end - start);
    const auto at = authority.rfind('@');
    out.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::string QueryEscape(std::string_view s) { return Escape(s, true); }
std::string PathEscape(std::string_view s) { return Escape(s, false); }

std::string EncodeQuery(std::vector<std::pair<std::string, std::string>> params) {
  std::sort(params.begin(), params.end());
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += '&';
    out += QueryEscape(key) + "=" + QueryEscape(value);
  }
  return out;
}

}  // namespace gorvik::upstream
