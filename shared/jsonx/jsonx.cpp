/*
 * Looks up typed members in a JSON object and converts between text and JSON, reporting bad input
 * through Error or Result. Each getter writes *out only after the type test has passed, so a
 * failed call leaves it unchanged.
 */
#include "shared/jsonx/jsonx.h"

#include "shared/base/format.h"

namespace gorvik::jsonx {

using json = nlohmann::json;

Error GetString(const json& j, const char* key, std::string* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return Error();
  if (!it->is_string()) return Errorf("%s: want a string", key);
  *out = it->get<std::string>();
  return Error();
}

Error GetInt(const json& j, const char* key, std::optional<long long>* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return Error();
  // The parser stores 1.0 as a floating-point number, so it is refused here although its value is
  // whole.
  if (!it->is_number_integer()) return Errorf("%s: want an integer", key);
  *out = it->get<long long>();
  return Error();
}

Error GetBool(const json& j, const char* key, bool* out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return Error();
  if (!it->is_boolean()) return Errorf("%s: want a boolean", key);
  *out = it->get<bool>();
  return Error();
}

Result<json> Parse(std::string_view text) {
  // The last argument turns exceptions off; a syntax error then comes back as a discarded value.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return Error::New("invalid JSON");
  return doc;
}

std::string Dump(const json& j, int indent) { return j.dump(indent, ' ', false, json::error_handler_t::replace); }

}  // namespace gorvik::jsonx
