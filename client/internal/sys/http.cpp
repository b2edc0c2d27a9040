#include "client/internal/sys/http.h"

#include "shared/base/strings.h"

namespace gorvik::sys {

std::string HTTPResponse::Header(std::string_view name) const {
  const std::string want = strs::ToLower(name);
  for (const auto& [k, v] : headers)
    if (strs::ToLower(k) == want) return v;
  return "";
}

}  // namespace gorvik::sys
