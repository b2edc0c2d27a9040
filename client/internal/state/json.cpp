// The JSON form of the index. nlohmann's exceptions stay inside this file:
// encode and decode turn them into errors.
#include <limits>

#include <nlohmann/json.hpp>

#include "client/internal/state/state.h"
#include "shared/base/format.h"

namespace gorvik::state {
namespace {

using json = nlohmann::ordered_json;

// The library calls integers and fractions alike "number", so 1.5 in an integer field reads
// "expected an integer, got number".
const char* TypeName(const json& j) { return j.type_name(); }

// With where set to "engines" and a list found there, the text is "engines: expected an object,
// got array".
Error WrongType(const std::string& where, const char* want, const json& got) {
  return Errorf("%s: expected %s, got %s", where, want, TypeName(got));
}

// The path of a member, for messages: engines.gzdoom.versions[0].path.
std::string Sub(const std::string& where, const char* key) { return where.empty() ? key : where + "." + key; }

// Member look-up: nullptr when the key is missing or null.
const json* Member(const json& obj, const char* key) {
  // Treating null like a missing key lets the readers below leave their field at its default in
  // both cases. The pointer returned points into obj and is valid only as long as that document
  // lives unchanged.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// Leaves *out untouched when the key is missing, so the caller's default stands.
Error GetString(const json& obj, const char* key, const std::string& where, std::string* out) {
  const json* v = Member(obj, key);
  if (!v) return Error();
  if (!v->is_string()) return WrongType(Sub(where, key), "a string", *v);
  *out = v->get_ref<const std::string&>();
  return Error();
}

// Takes no path, so its messages start with the bare key; DecodeInstall adds the path itself.
Error GetInt(const json& obj, const char* key, long long* out) {
  const json* v = Member(obj, key);
  if (!v) return Error();
  // The parser stores integers without a minus sign as unsigned 64-bit values. They are checked
  // before the cast, since 9223372036854775808 is one more than a long long can hold and would
  // turn negative.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
      return Errorf("%s: number %s out of range", key, v->dump());
    }
    *out = static_cast<long long>(u);
    return Error();
  }
  // Negative integers get past this line. Fractions do not, and neither does 3.0, which the parser
  // stores as a floating-point number.
  if (!v->is_number_integer()) return WrongType(key, "an integer", *v);
  *out = v->get<long long>();
  return Error();
}

// Decodes the array at obj[key] element by element with each(element, where).
template <class T, class Fn>
Error GetArray(const json& obj, const char* key, const std::string& where, std::vector<T>* out, Fn each) {
  const json* v = Member(obj, key);
  if (!v) return Error();
  if (!v->is_array()) return WrongType(Sub(where, key), "an array", *v);
  // Collected on the side and moved to *out at the end, so an error in a later element leaves *out
  // as it was.
  std::vector<T> items;
  for (std::size_t i = 0; i < v->size(); ++i) {
    const std::string at = Sub(where, key) + "[" + std::to_string(i) + "]";
    const json& el = (*v)[i];
    // A null element is an error here, unlike a null member, because skipping it would shift the
    // positions of those after it.
    if (!el.is_object()) return WrongType(at, "an object", el);
    T item;
    if (Error e = each(el, at, &item); !e.ok()) return e;
    items.push_back(std::move(item));
  }
  *out = std::move(items);
  return Error();
}

Error DecodeInstall(const json& o, const std::string& at, EngineInstall* out) {
  if (Error e = GetString(o, "version", at, &out->version); !e.ok()) return e;
  if (Error e = GetString(o, "installed_at", at, &out->installed_at); !e.ok()) return e;
  if (Error e = GetString(o, "path", at, &out->path); !e.ok()) return e;
  if (Error e = GetString(o, "binary", at, &out->binary); !e.ok()) return e;
  // Both fields are optional and are set only when the key is present, so a recorded 0 stays
  // distinct from no record. A bad value reads, for example, "engines.gzdoom.versions[0]:
  // binary_size: expected an integer, got string".
  for (auto [key, field] : {std::pair{"binary_size", &out->binary_size}, {"binary_mtime_ns", &out->binary_mtime_ns}}) {
    if (!Member(o, key)) continue;
    long long n = 0;
    if (Error e = GetInt(o, key, &n); !e.ok()) return Errorf("%s: %w", at, e);
    *field = n;
  }
  // One JSON object is spread over two fields: the profile name and the list of settings. Either
  // part may be missing.
  if (const json* ne = Member(o, "no_effect")) {
    if (!ne->is_object()) return WrongType(Sub(at, "no_effect"), "an object", *ne);
    if (Error e = GetString(*ne, "profile", Sub(at, "no_effect"), &out->no_effect_profile); !e.ok()) return e;
    if (const json* list = Member(*ne, "settings")) {
      if (!list->is_array()) return WrongType(Sub(Sub(at, "no_effect"), "settings"), "an array", *list);
      for (const json& item : *list) {
        if (!item.is_string()) return WrongType(Sub(Sub(at, "no_effect"), "settings"), "strings", item);
        // Appends, which relies on out being new; GetArray passes a fresh item for each element.
        out->no_effect.push_back(item.get<std::string>());
      }
    }
  }
  return Error();
}

Error DecodeIWAD(const json& o, const std::string& at, IWADEntry* out) {
  if (Error e = GetString(o, "name", at, &out->name); !e.ok()) return e;
  if (Error e = GetString(o, "filename", at, &out->filename); !e.ok()) return e;
  if (Error e = GetString(o, "source", at, &out->source); !e.ok()) return e;
  return GetString(o, "sha256", at, &out->sha256);
}

Error DecodeWad(const json& o, const std::string& at, WadEntry* out) {
  if (Error e = GetString(o, "name", at, &out->name); !e.ok()) return e;
  if (Error e = GetString(o, "dir", at, &out->dir); !e.ok()) return e;
  return GetString(o, "sha256_archive", at, &out->sha256_archive);
}

Error DecodeEngines(const json& doc, State* s) {
  const json* engines = Member(doc, "engines");
  if (!engines) return Error();
  if (!engines->is_object()) return WrongType("engines", "an object", *engines);
  for (const auto& [id, v] : engines->items()) {
    const std::string at = "engines." + id;
    // An engine set to null is kept as an entry with no versions and no current one, not dropped.
    if (v.is_null()) {
      s->engines[id] = EngineState{};
      continue;
    }
    if (!v.is_object()) return WrongType(at, "an object", v);
    EngineState es;
    if (Error e = GetArray(v, "versions", at, &es.versions, DecodeInstall); !e.ok()) return e;
    if (Error e = GetString(v, "current", at, &es.current); !e.ok()) return e;
    s->engines[id] = std::move(es);
  }
  return Error();
}

// The keys are free text, so each value is checked directly instead of through GetString. A null
// value is therefore an error here.
Error DecodeFloors(const json& doc, State* s) {
  const json* floors = Member(doc, "newest_release_seen_by_key");
  if (!floors) return Error();
  if (!floors->is_object()) return WrongType("newest_release_seen_by_key", "an object", *floors);
  for (const auto& [key, v] : floors->items()) {
    if (!v.is_string()) return WrongType("newest_release_seen_by_key." + key, "a string", v);
    s->newest_release_seen_by_key[key] = v.get<std::string>();
  }
  return Error();
}

// Fills s from the top down and stops at the first error. The schema version is read but not
// compared with anything.
Error DecodeDoc(const json& doc, State* s) {
  if (!doc.is_object()) return WrongType("top level", "an object", doc);
  if (Error e = GetInt(doc, "schema_version", &s->schema_version); !e.ok()) return e;
  if (Error e = DecodeEngines(doc, s); !e.ok()) return e;
  // iwads tells "no list" from "empty list": missing or null leaves it unset, while [] sets it to
  // an empty vector. GetArray returns the same result for both, so the key has to be tested first.
  if (Member(doc, "iwads")) {
    s->iwads.emplace();
    if (Error e = GetArray(doc, "iwads", "", &*s->iwads, DecodeIWAD); !e.ok()) return e;
  }
  if (Error e = GetArray(doc, "wads", "", &s->wads, DecodeWad); !e.ok()) return e;
  if (Error e = GetString(doc, "last_update_check", "", &s->last_update_check); !e.ok()) return e;
  if (Error e = GetString(doc, "newest_release_seen", "", &s->newest_release_seen); !e.ok()) return e;
  return DecodeFloors(doc, s);
}

// Values that are empty or unset are left out, except for version, installed_at and path. The
// profile under no_effect is written only together with a non-empty list of settings.
json InstallJSON(const EngineInstall& i) {
  json o = json::object();
  o["version"] = i.version;
  o["installed_at"] = i.installed_at;
  o["path"] = i.path;
  if (!i.binary.empty()) o["binary"] = i.binary;
  if (i.binary_size) o["binary_size"] = *i.binary_size;
  if (i.binary_mtime_ns) o["binary_mtime_ns"] = *i.binary_mtime_ns;
  if (!i.no_effect.empty()) o["no_effect"] = json{{"profile", i.no_effect_profile}, {"settings", i.no_effect}};
  return o;
}

}  // namespace

// Parsing reports errors by exception, so it sits in the try block. DecodeDoc runs after it and
// tests the type of each value before reading it, returning errors as values.
Result<State> Decode(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::parse_error& e) {
    // what() reads "[json.exception.parse_error.101] parse error at line L, column C: ...".
    std::string msg = e.what();
    // Cuts the library's tag off the front, so the message starts at "parse error at line ...".
    // Text without that tag is passed on whole.
    if (auto pos = msg.find("] "); msg.rfind("[json.exception.", 0) == 0 && pos != std::string::npos) {
      msg.erase(0, pos + 2);
    }
    return Error::New(msg);
  } catch (const json::exception& e) {
    return Error::New(e.what());
  }
  State s;
  if (Error e = DecodeDoc(doc, &s); !e.ok()) return e;
  return s;
}

// The ordered JSON type writes keys in the order they are added, so the order of the statements
// here is the layout of the file.
Result<std::string> Encode(const State& s) {
  try {
    json doc = json::object();
    doc["schema_version"] = s.schema_version;
    json engines = json::object();
    for (const auto& [id, es] : s.engines) {  // std::map: sorted by id
      json e = json::object();
      // Set explicitly so that an engine without installs is written as [] and not as null.
      e["versions"] = json::array();
      for (const auto& i : es.versions) e["versions"].push_back(InstallJSON(i));
      e["current"] = es.current;
      engines[id] = std::move(e);
    }
    doc["engines"] = std::move(engines);
    if (s.iwads) {
      json a = json::array();
      for (const auto& w : *s.iwads) {
        // A braced list whose items are all pairs starting with a string becomes a JSON object;
        // otherwise the library would build an array.
        json e{{"name", w.name}, {"filename", w.filename}, {"sha256", w.sha256}};
        if (!w.source.empty()) e["source"] = w.source;
        a.push_back(std::move(e));
      }
      doc["iwads"] = std::move(a);
    } else {
      // Writes the unset list as null, which Decode reads back as unset, whereas an empty list is
      // written as [] above.
      doc["iwads"] = nullptr;
    }
    json wads = json::array();
    for (const auto& w : s.wads) {
      wads.push_back(json{{"name", w.name}, {"dir", w.dir}, {"sha256_archive", w.sha256_archive}});
    }
    doc["wads"] = std::move(wads);
    // Empty values are skipped here and below; Decode restores them as empty when the key is
    // missing.
    if (!s.last_update_check.empty()) doc["last_update_check"] = s.last_update_check;
    if (!s.newest_release_seen.empty()) doc["newest_release_seen"] = s.newest_release_seen;
    if (!s.newest_release_seen_by_key.empty()) {
      json floors = json::object();
      for (const auto& [key, v] : s.newest_release_seen_by_key) floors[key] = v;  // std::map: sorted by key
      doc["newest_release_seen_by_key"] = std::move(floors);
    }
    // Invalid UTF-8 in a name becomes U+FFFD instead of failing the save.
    return doc.dump(2, ' ', false, json::error_handler_t::replace);
  } catch (const json::exception& e) {
    return Errorf("state: encode: %s", e.what());
  }
}

}  // namespace gorvik::state
