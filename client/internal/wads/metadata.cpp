/*
 * Moves catalog records between TOML files and Metadata, and turns a record into what a launch
 * needs. Load parses through Decode and Save writes what Encode returns; Update runs both around a
 * caller's edit while holding the directory lock. A caller that reads, edits and writes back
 * should therefore go through Update. The launch helpers at the end work on a record already in
 * memory and touch no files.
 */
#include "client/internal/wads/metadata.h"

#include <algorithm>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/fsutil/record.h"
#include "client/internal/profiles/file.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::wads {
namespace {

// The first failing key ends the chain and its error is returned; fields decoded before it stay
// set in out.
Error DecodeSource(const toml::table& t, Source* out) {
  Error err = tomlx::GetString(t, "kind", &out->kind);
  if (err.ok()) err = tomlx::GetString(t, "url", &out->url);
  if (err.ok()) err = tomlx::GetString(t, "sha256", &out->sha256);
  return err;
}

// Leaving the key out loses nothing, since an absent key reads back as the empty default.
void StringIfSet(tomlx::Writer& w, std::string_view key, const std::string& v) {
  if (!v.empty()) w.String(key, v);
}

}  // namespace

Error DecodeLaunch(const toml::table& t, LaunchSpec* out) {
  Error err = tomlx::GetString(t, "engine", &out->engine);
  if (err.ok()) err = tomlx::GetString(t, "engine_version", &out->engine_version);
  if (err.ok()) err = tomlx::GetString(t, "iwad", &out->iwad);
  if (err.ok()) err = tomlx::GetInt(t, "complevel", &out->complevel);
  if (err.ok()) err = tomlx::GetStrings(t, "extra_args", &out->extra_args);
  if (err.ok()) err = tomlx::GetString(t, "statusbar", &out->statusbar);
  return err;
}

void WriteLaunch(tomlx::Writer& w, const LaunchSpec& l) {
  w.String("engine", l.engine);
  StringIfSet(w, "engine_version", l.engine_version);
  // Written even when empty, so the key stays visible in the file.
  w.String("iwad", l.iwad);
  // Tests presence, not value: a complevel of 0 is written, an unset one is not.
  if (l.complevel) w.Int("complevel", *l.complevel);
  if (!l.extra_args.empty()) w.Strings("extra_args", l.extra_args);
  StringIfSet(w, "statusbar", l.statusbar);
}

Result<Metadata> Decode(const toml::table& t) {
  Metadata m;
  Error err = tomlx::GetInt(t, "schema_version", &m.schema_version);
  if (err.ok()) err = tomlx::GetString(t, "name", &m.name);
  if (err.ok()) err = tomlx::GetString(t, "title", &m.title);
  if (err.ok()) err = tomlx::GetStrings(t, "authors", &m.authors);
  if (err.ok()) err = tomlx::GetString(t, "author", &m.author);
  if (err.ok()) err = tomlx::GetString(t, "year", &m.year);
  if (err.ok()) err = tomlx::GetString(t, "description", &m.description);
  if (err.ok()) err = tomlx::GetStrings(t, "files", &m.files);
  if (err.ok()) err = tomlx::GetString(t, "warp", &m.warp);
  if (err.ok()) err = tomlx::InTable(t, "source", [&](const toml::table& s) { return DecodeSource(s, &m.source); });
  if (err.ok()) err = tomlx::InTable(t, "launch", [&](const toml::table& s) { return DecodeLaunch(s, &m.launch); });
  if (err.ok()) {
    err = tomlx::InTable(t, "gameplay", [&](const toml::table& s) {
      // Created only when the table is present, so a record without [gameplay] stays distinct from
      // one with an empty table.
      m.gameplay.emplace();
      return profiles::DecodeGameplay(s, &*m.gameplay);
    });
  }
  if (err.ok()) err = profiles::DecodeEngineOverrides(t, &m.engine_overrides);
  if (!err.ok()) return err;
  return m;
}

std::string Encode(const Metadata& m) {
  tomlx::Writer w;
  w.Int("schema_version", m.schema_version);
  w.String("name", m.name);
  StringIfSet(w, "title", m.title);
  if (!m.authors.empty()) w.Strings("authors", m.authors);
  StringIfSet(w, "author", m.author);
  StringIfSet(w, "year", m.year);
  if (!m.description.empty()) w.Text("description", m.description);
  // Plain keys must all precede the first table header. In TOML a key after [source] belongs to
  // that table, so a later "warp" would not be read back as a top-level key.
  w.Strings("files", m.files);
  StringIfSet(w, "warp", m.warp);
  w.Table({"source"});
  w.String("kind", m.source.kind);
  StringIfSet(w, "url", m.source.url);
  StringIfSet(w, "sha256", m.source.sha256);
  w.Table({"launch"});
  WriteLaunch(w, m.launch);
  if (m.gameplay) {
    w.Table({"gameplay"});
    profiles::WriteGameplay(w, *m.gameplay);
  }
  profiles::WriteEngineOverrides(w, m.engine_overrides, {});
  return w.str();
}

Result<Metadata> Load(sys::FS& fs, const std::string& path) {
  // The schema version is checked before Decode, so a newer record with changed key types reports
  // its version and not a type error.
  auto m = fsutil::LoadRecord<Metadata>(fs, path, "wads.Load", kSchemaVersion, Decode);
  if (!m.ok()) return m.error();
  // Every record gorvik writes has its name; an empty file (a crash of an
  // older build, a bad copy) is damage, not a WAD without a name.
  if (m->name.empty()) return Errorf("wads.Load %s: the record has no \"name\" (the file is empty or damaged)", path);
  // Zero means the key was absent. Setting 1 here makes the next Save write an explicit version.
  if (m->schema_version == 0) m->schema_version = 1;
  return m;
}

Error Save(sys::FS& fs, const std::string& path, const Metadata& m) {
  if (Error err = fs.MkdirAll(sys::filepath::Dir(path), 0755); !err.ok()) return err;
  return fsutil::WriteFileAtomic(fs, path, Encode(m), 0644);
}

Error Update(sys::FS& fs, const std::string& path, const std::function<Error(Metadata&)>& change) {
  return fsutil::WithDirLock(fs, sys::filepath::Dir(path), [&]() -> Error {
    // Loading inside the lock matters: two writers that both read before locking would each save
    // over the other's edit. A missing record fails here, so none is created.
    auto m = Load(fs, path);
    if (!m.ok()) return m.error();
    // The edit is made on a local copy, which is dropped if change fails.
    if (Error e = change(*m); !e.ok()) return e;
    return Save(fs, path, *m);
  });
}

profiles::Profile ApplyOverrides(const Metadata& m, const profiles::Profile& p) {
  profiles::Profile out = p;
  if (m.gameplay) out.gameplay = profiles::MergeGameplay(p.gameplay, *m.gameplay);
  if (!m.engine_overrides.empty()) {
    std::map<std::string, profiles::EngineOverride> blocks = p.engine_overrides;
    // Assignment replaces a block whole: "a=1\nb=2" in the profile and "c=3" in the WAD leave just
    // "c=3". Blocks of other engines stay.
    for (const auto& [id, block] : m.engine_overrides) blocks[id] = block;
    out.engine_overrides = std::move(blocks);
  }
  return out;
}

namespace {

std::string EntryExt(const std::string& entry) {
  const std::size_t sep = entry.find_last_of("/\\");
  const std::size_t dot = entry.rfind('.');
  // A dot in a folder name is no extension: in "maps.v2/readme" the dot at 4 lies before the
  // separator at 7, so the result is empty.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return strs::ToLower(entry.substr(dot));
}

}  // namespace

Error CheckFileEntry(std::string_view entry) {
  bool inside =
      !entry.empty() && entry.find(':') == std::string_view::npos && entry.front() != '/' && entry.front() != '\\';
  // Compares whole path elements, so "a..b" passes while "a/../b" fails at its second element.
  // Both slash kinds separate, whatever the platform.
  for (std::size_t start = 0; inside && start <= entry.size();) {
    const std::size_t end = std::min(entry.find_first_of("/\\", start), entry.size());
    inside = entry.substr(start, end - start) != "..";
    start = end + 1;
  }
  // The bytes are taken as unsigned so that UTF-8 letters pass; as signed values they could be
  // negative and fail the 0x20 test.
  for (unsigned char c : entry) inside = inside && c >= 0x20 && c != 0x7f;
  if (!inside) return Errorf("file %q is not a plain path inside the WAD's folder", entry);
  return Error();
}

Result<LaunchFiles> SortFiles(const std::string& dir, const std::vector<std::string>& files) {
  LaunchFiles out;
  for (const std::string& f : files) {
    // Checked before the extension, so a bad path fails the list even if its file type would be
    // skipped.
    if (Error e = CheckFileEntry(f); !e.ok()) return e;
    const std::string ext = EntryExt(f);
    if (ext == ".deh" || ext == ".bex") {
      out.dehs.push_back(sys::filepath::Join(dir, f));
    } else if (ext == ".wad" || ext == ".pk3" || ext == ".pk7") {
      out.pwads.push_back(sys::filepath::Join(dir, f));
    }
  }
  return out;
}

std::vector<std::string> LaunchArgs(const std::string& engine_id, const LaunchSpec& l) {
  std::vector<std::string> args;
  // Other engines get no complevel argument. Each extra argument is passed on as one element,
  // without splitting at spaces.
  if (engine_id == "dsda-doom" && l.complevel) args.insert(args.end(), {"-complevel", std::to_string(*l.complevel)});
  args.insert(args.end(), l.extra_args.begin(), l.extra_args.end());
  return args;
}

}  // namespace gorvik::wads
