// TOML: reading through toml++ (without exceptions) and an ordered writer of
// our own, because toml++ tables are sorted maps and our files keep the key
// order of their records.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "shared/base/result.h"

namespace gorvik::tomlx {

// Parses a whole document. The error text reads "<reason> (line L, column C)".
Result<toml::table> Parse(std::string_view text);

// Typed look-ups that report a wrong type as an error naming the key.
// A missing key leaves *out untouched and succeeds.
Error GetString(const toml::table& t, std::string_view key, std::string* out);
Error GetInt(const toml::table& t, std::string_view key, long long* out);
Error GetBool(const toml::table& t, std::string_view key, std::optional<bool>* out);
Error GetInt(const toml::table& t, std::string_view key, std::optional<long long>* out);
Error GetFloat(const toml::table& t, std::string_view key, std::optional<double>* out);  // ints accepted
Error GetStrings(const toml::table& t, std::string_view key, std::vector<std::string>* out);
Error GetStringMap(const toml::table& t, std::string_view key, std::map<std::string, std::string>* out);
// The sub-table key of t, or nullptr when there is none.
Result<const toml::table*> SubTable(const toml::table& t, std::string_view key);
// Runs decode (Error(const toml::table&)) on the sub-table key when there is
// one; its error is prefixed with "[key] ".
template <class Fn>
Error InTable(const toml::table& t, std::string_view key, Fn&& decode);
// A date-time; one without an offset is taken as UTC.
Error GetTime(const toml::table& t, std::string_view key, std::chrono::system_clock::time_point* out);

// Writer emits keys in the order they are given.
class Writer {
 public:
  void Comment(std::string_view text);  // "# text"; multi-line text gives several lines
  void Blank();
  // Starts "[name]" (dotted parts quoted as needed); a blank line goes before it
  // unless the document is empty.
  void Table(const std::vector<std::string>& path);
  void String(std::string_view key, std::string_view value);
  // A multi-line string ("""...""") for text with line feeds, else String.
  void Text(std::string_view key, std::string_view value);
  void Int(std::string_view key, long long value);
  void Bool(std::string_view key, bool value);
  void Float(std::string_view key, double value);
  void Strings(std::string_view key, const std::vector<std::string>& values);
  // An offset date-time given as RFC 3339 text (written bare, not quoted).
  void DateTime(std::string_view key, std::string_view rfc3339);
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

// A key as written: bare when it only has A-Z a-z 0-9 _ -, else quoted.
std::string Key(std::string_view key);
// A basic string with escapes.
std::string Quoted(std::string_view s);
// A float that reads back as a float (10 → "10.0").
std::string FloatText(double d);

template <class Fn>
Error InTable(const toml::table& t, std::string_view key, Fn&& decode) {
  auto sub = SubTable(t, key);
  if (!sub.ok()) return sub.error();
  if (!*sub) return Error();
  if (Error err = decode(**sub); !err.ok()) return Error::Wrap("[" + std::string(key) + "] " + err.message(), err);
  return Error();
}

}  // namespace gorvik::tomlx
