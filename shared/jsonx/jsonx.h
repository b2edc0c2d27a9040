// Typed look-ups in decoded JSON objects (nlohmann-json) that report a wrong
// type as an error naming the key. A missing or null member leaves *out
// untouched and succeeds, so documents from newer or older peers still read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shared/base/result.h"

namespace gorvik::jsonx {

Error GetString(const nlohmann::json& j, const char* key, std::string* out);
Error GetInt(const nlohmann::json& j, const char* key, std::optional<long long>* out);
Error GetBool(const nlohmann::json& j, const char* key, bool* out);

// Parses a whole document without throwing; failure reads "invalid JSON".
Result<nlohmann::json> Parse(std::string_view text);
// Compact text of j; invalid UTF-8 in strings is replaced, never thrown on.
std::string Dump(const nlohmann::json& j, int indent = -1);

}  // namespace gorvik::jsonx
