/*
 * Converts profiles between their in-memory form and TOML, in both directions. The simple sections
 * go through the field tables: a generic visitor hands each key and member to an overload chosen
 * by the member's type, so reading and writing cover the same settings. Top-level keys, key
 * bindings and engine blocks are handled by hand. Load and Save add file access around Decode and
 * Encode, while Decode and Write also work on a sub-table, which lets another record embed a whole
 * profile.
 */
#include "client/internal/profiles/file.h"

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/fsutil/record.h"
#include "client/internal/profiles/fields.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::profiles {
namespace {

// The member's type selects the overload, which is how one loop serves every setting. A further
// type in fields::Field needs both a DecodeValue and a WriteValue here, or the templates below
// stop compiling.
Error DecodeValue(const toml::table& t, const char* key, std::string* v) { return tomlx::GetString(t, key, v); }
Error DecodeValue(const toml::table& t, const char* key, std::optional<bool>* v) { return tomlx::GetBool(t, key, v); }
Error DecodeValue(const toml::table& t, const char* key, std::optional<long long>* v) {
  return tomlx::GetInt(t, key, v);
}
Error DecodeValue(const toml::table& t, const char* key, std::optional<double>* v) {
  return tomlx::GetFloat(t, key, v);
}

void WriteValue(tomlx::Writer& w, const char* key, const std::string& v) {
  if (!v.empty()) w.String(key, v);
}
void WriteValue(tomlx::Writer& w, const char* key, const std::optional<bool>& v) {
  // Tests whether the optional is set, not its value: a stated false is written, and so are 0 and
  // 0.0 in the overloads below.
  if (v) w.Bool(key, *v);
}
void WriteValue(tomlx::Writer& w, const char* key, const std::optional<long long>& v) {
  if (v) w.Int(key, *v);
}
void WriteValue(tomlx::Writer& w, const char* key, const std::optional<double>& v) {
  if (v) w.Float(key, *v);
}

template <class S>
Error DecodeFields(const toml::table& t, S* s) {
  Error err;
  fields::Visit(*s, [&](const char* key, auto& v) {
    // Visit cannot stop early, so this guard skips the remaining fields and keeps the first error
    // from being overwritten.
    if (err.ok()) err = DecodeValue(t, key, &v);
  });
  return err;
}

template <class S>
void WriteFields(tomlx::Writer& w, const S& s) {
  fields::Visit(s, [&](const char* key, const auto& v) { WriteValue(w, key, v); });
}

template <class S>
Error DecodeSection(const toml::table& t, const char* name, S* s) {
  // InTable puts the section into the message, for example [video] key "fov": expected an integer;
  // DecodeFields itself knows only the key.
  return tomlx::InTable(t, name, [&](const toml::table& sub) { return DecodeFields(sub, s); });
}

// Works on a copy, so the caller's path can serve every section: {"snapshot", "profile"} with
// {"video"} gives snapshot.profile.video.
std::vector<std::string> Under(const std::vector<std::string>& path, std::initializer_list<std::string> more) {
  std::vector<std::string> out = path;
  out.insert(out.end(), more);
  return out;
}

}  // namespace

Error DecodeGameplay(const toml::table& t, Gameplay* out) { return DecodeFields(t, out); }

void WriteGameplay(tomlx::Writer& w, const Gameplay& g) { WriteFields(w, g); }

Error DecodeEngineOverrides(const toml::table& t, std::map<std::string, EngineOverride>* out) {
  auto sub = tomlx::SubTable(t, "engine_overrides");
  if (!sub.ok()) return sub.error();
  // A null table pointer means the key is absent, and *out keeps what it held.
  if (!*sub) return Error();
  // Blocks are collected locally and moved into *out after the last one decodes, so an error
  // halfway leaves *out as it was.
  std::map<std::string, EngineOverride> blocks;
  for (const auto& [id_key, node] : **sub) {
    const std::string id(id_key.str());
    if (!node.is_table()) return Errorf("key %q: expected a table", "engine_overrides." + id);
    EngineOverride block;
    if (Error err = tomlx::GetString(*node.as_table(), "raw", &block.raw); !err.ok()) {
      // The table name is added by hand because this read does not go through InTable.
      return Errorf("[engine_overrides.%s] %w", id, err);
    }
    blocks[id] = std::move(block);
  }
  *out = std::move(blocks);
  return Error();
}

void WriteEngineOverrides(tomlx::Writer& w, const std::map<std::string, EngineOverride>& blocks,
                          const std::vector<std::string>& path) {
  for (const auto& [id, block] : blocks) {
    w.Table(Under(path, {"engine_overrides", id}));
    w.Text("raw", block.raw);
  }
}

Result<Profile> Decode(const toml::table& t) {
  Profile p;
  // Each step runs only if the ones before it succeeded, so the error returned is the first in
  // this order and a half-filled profile never gets out.
  Error err = tomlx::GetInt(t, "schema_version", &p.schema_version);
  if (err.ok()) err = tomlx::GetString(t, "name", &p.name);
  if (err.ok()) err = tomlx::GetStrings(t, "extends", &p.extends);
  if (err.ok()) err = tomlx::GetStrings(t, "applies_to", &p.applies_to);
  if (err.ok()) err = DecodeSection(t, "video", &p.video);
  if (err.ok()) err = DecodeSection(t, "mouse", &p.mouse);
  if (err.ok()) err = DecodeSection(t, "audio", &p.audio);
  if (err.ok()) err = DecodeSection(t, "gameplay", &p.gameplay);
  if (err.ok()) err = DecodeSection(t, "hud", &p.hud);
  if (err.ok()) err = DecodeSection(t, "rewind", &p.rewind);
  if (err.ok()) err = tomlx::GetStringMap(t, "keys", &p.keys);
  if (err.ok()) err = DecodeEngineOverrides(t, &p.engine_overrides);
  if (!err.ok()) return err;
  return p;
}

void Write(tomlx::Writer& w, const Profile& p, const std::vector<std::string>& path) {
  if (!path.empty()) w.Table(path);
  // These keys must precede the first section header: in TOML, a key belongs to the most recent
  // header, so "name" written after [video] would be read as a video setting.
  w.Int("schema_version", p.schema_version);
  w.String("name", p.name);
  if (!p.extends.empty()) w.Strings("extends", p.extends);
  if (!p.applies_to.empty()) w.Strings("applies_to", p.applies_to);
  w.Table(Under(path, {"video"}));
  WriteFields(w, p.video);
  w.Table(Under(path, {"mouse"}));
  WriteFields(w, p.mouse);
  w.Table(Under(path, {"audio"}));
  WriteFields(w, p.audio);
  w.Table(Under(path, {"gameplay"}));
  WriteFields(w, p.gameplay);
  // An empty header would read back the same, so leaving it out only keeps the text short.
  if (!fields::Empty(p.hud)) {
    w.Table(Under(path, {"hud"}));
    WriteFields(w, p.hud);
  }
  if (!fields::Empty(p.rewind)) {
    w.Table(Under(path, {"rewind"}));
    WriteFields(w, p.rewind);
  }
  if (!p.keys.empty()) {
    w.Table(Under(path, {"keys"}));
    // Goes to the writer directly instead of through WriteValue, which drops empty strings. An
    // action mapped to "" is a statement of its own, and MergeProfiles lets it replace an
    // inherited binding.
    for (const auto& [action, key] : p.keys) w.String(action, key);
  }
  WriteEngineOverrides(w, p.engine_overrides, path);
}

std::string Encode(const Profile& p) {
  tomlx::Writer w;
  Write(w, p, {});
  return w.str();
}

Result<Profile> Load(sys::FS& fs, const std::string& path) {
  // The version is checked before Decode runs, so a file with schema_version 2 is reported as too
  // new even if its other keys have types unknown here.
  return fsutil::LoadRecord<Profile>(fs, path, "profiles.Load", kSchemaVersion, Decode);
}

Error Save(sys::FS& fs, const std::string& path, const Profile& p) {
  // The directory has to exist before the write. A failure here returns at once, with no file
  // touched.
  if (Error err = fs.MkdirAll(sys::filepath::Dir(path), 0755); !err.ok()) return err;
  return fsutil::WriteFileAtomic(fs, path, Encode(p), 0644);
}

}  // namespace gorvik::profiles
