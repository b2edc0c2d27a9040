/*
 * Reads typed values out of toml++ tables and builds TOML text piece by piece. The getters share
 * one pattern: a missing key succeeds, a wrong type goes through TypeErr, and *out is written only
 * once the whole value has been accepted. Writer's methods append to the one string out_ in call
 * order, with keys passing through Key and strings through Quoted or the escaping in Text. In TOML
 * a "[name]" header owns the lines up to the next header, so top-level keys must be written before
 * the first Table call.
 */
#include "shared/tomlx/tomlx.h"

#include <cmath>
#include <cstdio>

#include "shared/base/format.h"

namespace gorvik::tomlx {

Result<toml::table> Parse(std::string_view text) {
  toml::parse_result r = toml::parse(text);
  if (!r) {
    const auto& e = r.error();
    return Errorf("%s (line %d, column %d)", std::string(e.description()),
                  static_cast<long long>(e.source().begin.line), static_cast<long long>(e.source().begin.column));
  }
  // The cast to an rvalue lets the table be moved out of the result instead of copied.
  return std::move(r).table();
}

namespace {
Error TypeErr(std::string_view key, std::string_view want) { return Errorf("key %q: expected %s", key, want); }
}  // namespace

Error GetString(const toml::table& t, std::string_view key, std::string* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  if (auto v = n->value<std::string>(); v && n->is_string()) {
    *out = *v;
    return Error();
  }
  return TypeErr(key, "a string");
}

Error GetInt(const toml::table& t, std::string_view key, long long* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  if (!n->is_integer()) return TypeErr(key, "an integer");
  *out = n->as_integer()->get();
  return Error();
}

Error GetInt(const toml::table& t, std::string_view key, std::optional<long long>* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  if (!n->is_integer()) return TypeErr(key, "an integer");
  *out = n->as_integer()->get();
  return Error();
}

Error GetBool(const toml::table& t, std::string_view key, std::optional<bool>* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  if (!n->is_boolean()) return TypeErr(key, "a boolean");
  *out = n->as_boolean()->get();
  return Error();
}

Error GetFloat(const toml::table& t, std::string_view key, std::optional<double>* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  // Accepting integers lets "x = 1" serve where 1.0 is meant; beyond 2^53 the conversion may
  // round.
  if (n->is_floating_point()) {
    *out = n->as_floating_point()->get();
  } else if (n->is_integer()) {
    *out = static_cast<double>(n->as_integer()->get());
  } else {
    return TypeErr(key, "a number");
  }
  return Error();
}

Error GetStrings(const toml::table& t, std::string_view key, std::vector<std::string>* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  const toml::array* a = n->as_array();
  if (!a) return TypeErr(key, "an array of strings");
  // Collected aside, so a wrong element late in the array leaves *out as it was. Success replaces
  // the old contents, and an empty array clears them.
  std::vector<std::string> v;
  for (const auto& el : *a) {
    if (!el.is_string()) return TypeErr(key, "an array of strings");
    v.push_back(el.as_string()->get());
  }
  *out = std::move(v);
  return Error();
}

Error GetStringMap(const toml::table& t, std::string_view key, std::map<std::string, std::string>* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  const toml::table* tab = n->as_table();
  if (!tab) return TypeErr(key, "a table of strings");
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : *tab) {
    if (!v.is_string()) return TypeErr(key, "a table of strings");
    m[std::string(k.str())] = v.as_string()->get();
  }
  *out = std::move(m);
  return Error();
}

// There are three outcomes: an error for a wrong type, a null pointer for a missing key, or a
// pointer into t that is valid only while t is. Callers test ok() first and then the pointer, as
// InTable does.
Result<const toml::table*> SubTable(const toml::table& t, std::string_view key) {
  const toml::node* n = t.get(key);
  if (!n) return static_cast<const toml::table*>(nullptr);
  if (!n->is_table()) return TypeErr(key, "a table");
  return n->as_table();
}

Error GetTime(const toml::table& t, std::string_view key, std::chrono::system_clock::time_point* out) {
  const toml::node* n = t.get(key);
  if (!n) return Error();
  // A date without a time is a different TOML type and is refused here.
  if (!n->is_date_time()) return TypeErr(key, "a date-time");
  const toml::date_time dt = n->as_date_time()->get();
  using namespace std::chrono;
  const sys_days day{year_month_day{year{dt.date.year}, month{dt.date.month}, std::chrono::day{dt.date.day}}};
  // The offset is subtracted to reach UTC: 09:30 at -05:00 has -300 minutes and gives 14:30.
  const auto offset = minutes(dt.offset ? dt.offset->minutes : 0);
  const auto tp = day + hours(dt.time.hour) + minutes(dt.time.minute) + seconds(dt.time.second) +
                  nanoseconds(dt.time.nanosecond) - offset;
  *out = time_point_cast<system_clock::duration>(tp);
  return Error();
}

std::string Key(std::string_view key) {
  // TOML has no empty bare key, so it must be written as a pair of quotes.
  if (key.empty()) return "\"\"";
  for (char c : key) {
    const bool bare =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    // One other character is enough to quote the whole key. Unquoted, "a.b" would read as key b
    // inside table a.
    if (!bare) return Quoted(key);
  }
  return std::string(key);
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // Bytes of multi-byte UTF-8 characters may be negative as plain char and would then pass the c
    // < 0x20 test below; as unsigned they are copied unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string FloatText(double d) {
  // These words contain neither "." nor "e", so they must return before the test that appends
  // ".0".
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = FormatFloat(d);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Each line gets its own mark: "a\n\nb" gives "# a", "#" and "# b". Empty text gives a single "#",
// and a final line feed adds one more.
void Writer::Comment(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out_ += line.empty() ? "#\n" : "# " + std::string(line) + "\n";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void Writer::Blank() { out_ += "\n"; }

void Writer::Table(const std::vector<std::string>& path) {
  // Looks at the last two characters, so no second blank line is added after Blank(). The size
  // test keeps substr in range when the text has one character.
  if (!out_.empty() && out_.substr(out_.size() >= 2 ? out_.size() - 2 : 0) != "\n\n") out_ += "\n";
  out_ += "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out_ += ".";
    out_ += Key(path[i]);
  }
  out_ += "]\n";
}

void Writer::String(std::string_view key, std::string_view value) { out_ += Key(key) + " = " + Quoted(value) + "\n"; }

// TOML drops a line feed directly after the opening quotes, so the one written there does not
// become part of the value. Every quote in the value is escaped, so no run of three can end the
// string early.
void Writer::Text(std::string_view key, std::string_view value) {
  if (value.find('\n') == std::string_view::npos) return String(key, value);
  std::string body;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '\n')
      body += '\n';
    else if (ch == '"')
      body += "\\\"";
    else if (ch == '\\')
      body += "\\\\";
    else if (ch == '\t')
      body += '\t';
    else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      body += buf;
    } else
      body += ch;
  }
  out_ += Key(key) + " = \"\"\"\n" + body + "\"\"\"\n";
}

void Writer::Int(std::string_view key, long long value) { out_ += Key(key) + " = " + std::to_string(value) + "\n"; }
void Writer::Bool(std::string_view key, bool value) { out_ += Key(key) + (value ? " = true\n" : " = false\n"); }
void Writer::Float(std::string_view key, double value) { out_ += Key(key) + " = " + FloatText(value) + "\n"; }

// The text goes out exactly as given, so the caller must pass a well-formed date-time.
void Writer::DateTime(std::string_view key, std::string_view rfc3339) {
  out_ += Key(key) + " = " + std::string(rfc3339) + "\n";
}

// An empty list is written as "key = []", which GetStrings reads back as an empty list, unlike a
// missing key.
void Writer::Strings(std::string_view key, const std::vector<std::string>& values) {
  out_ += Key(key) + " = [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out_ += ", ";
    out_ += Quoted(values[i]);
  }
  out_ += "]\n";
}

}  // namespace gorvik::tomlx
