// A small URL parser and the address rules for downloads: https anywhere,
// plain http only to this machine.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/base/result.h"

namespace gorvik::upstream {

// The parts of a URL. Scheme and host are lower-cased; the rest is kept as
// written (still percent-encoded). An IPv6 host is kept without brackets.
struct URL {
  std::string scheme;    // "https"
  std::string userinfo;  // "user:pass" (rarely present)
  std::string host;      // "example.org", "::1"
  std::string port;      // "8443", or "" when not written
  std::string path;      // "/a/b" (may be empty)
  std::string query;     // without the "?"
  std::string fragment;  // without the "#"

  // True when the URL names a scheme and a host.
  bool IsAbs() const { return !scheme.empty() && !host.empty(); }
  // host[:port], with brackets around an IPv6 host.
  std::string HostPort() const;
  // The URL written back out.
  std::string String() const;
};

// Parses an absolute or relative URL. Control characters, spaces in the
// host and a non-numeric or out-of-range port are errors.
Result<URL> ParseURL(std::string_view raw);

// localhost, 127.0.0.1 or ::1.
bool IsLoopbackHost(std::string_view host);

// Checks an address the program downloads from: it must be an absolute
// https URL, or plain http to a loopback host.
Error CheckDownloadURL(std::string_view url);

// The text with every user name and password written into an address
// removed ("https://user:pass@host/x" -> "https://host/x"). Works on a bare
// address, parsable or not, and on a message that quotes addresses; every
// address shown to the user goes through it.
std::string Redact(std::string_view text);

// Escapes s for use inside a query value ("a b&c" -> "a+b%26c").
std::string QueryEscape(std::string_view s);
// Escapes s for use as one path segment ("a b/c" -> "a%20b%2Fc").
std::string PathEscape(std::string_view s);
// s with its %XX escapes decoded ("a%20b" -> "a b"); a malformed escape is
// kept as written.
std::string PathUnescape(std::string_view s);
// The parameters as a query text, escaped and in ascending key order
// ({{"b", "x y"}, {"a", "1"}} -> "a=1&b=x+y").
std::string EncodeQuery(std::vector<std::pair<std::string, std::string>> params);

}  // namespace gorvik::upstream
