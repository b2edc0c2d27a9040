/*
 * Finds response headers by name and builds the status line for a code, using a fixed table of
 * reasons and keeping no state between calls.
 */
#include "client/internal/sys/http.h"

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::sys {

std::string HTTPResponse::Header(std::string_view name) const {
  // Both sides are lowered, so the lookup does not depend on the stored names being in lower case.
  const std::string want = strs::ToLower(name);
  for (const auto& [k, v] : headers)
    if (strs::ToLower(k) == want) return v;
  return "";
}

std::string StatusLine(int status) {
  static constexpr std::pair<int, const char*> kReasons[] = {
      {200, "OK"},
      {201, "Created"},
      {204, "No Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {409, "Conflict"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  // A linear scan; 404 gives "404 Not Found", and a code that matches no row falls through to the
  // bare number.
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return Sprintf("%d %s", status, reason);
  }
  return Sprintf("%d", status);
}

}  // namespace gorvik::sys
