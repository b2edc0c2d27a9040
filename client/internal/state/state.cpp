/*
 * Holds the index operations and carries the index between memory and disk. Load reads and decodes
 * the file and runs the migration chain; a migrated file is backed up first and then rewritten
 * through Save. Update runs Load, the caller's edit and Save under one directory lock, while Load
 * and Save do not call WithDirLock themselves, so a read-change-write done without Update can lose
 * another process's edit. The path helpers check recorded names before turning them into paths.
 */
#include "client/internal/state/state.h"

#include <algorithm>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/migrate/migrate.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::state {
namespace {

// Steps from each older schema. Version 1 files may hold "wads": null; the
// decoder already reads that as an empty list, and the rewrite after the
// migration stores it as [].
const migrate::Chain<State>& MigrationChain() {
  static const migrate::Chain<State> c = [] {
    migrate::Chain<State> ch(kSchemaVersion);
    // Both steps change only the number: a file at 0 runs through both, 0 to 1 to 2.
    ch.Add(0, [](State& s) {
      s.schema_version = 1;
      return Error();
    });
    ch.Add(1, [](State& s) {
      s.schema_version = 2;
      return Error();
    });
    return ch;
  }();
  return c;
}

// Stops at the first match, so further entries of the same name stay, whereas RemoveByName drops
// them all.
template <class Entry>
void AddByName(std::vector<Entry>& list, const Entry& entry) {
  for (auto& e : list) {
    if (strs::EqualFold(e.name, entry.name)) {
      e = entry;
      return;
    }
  }
  list.push_back(entry);
}

template <class Entry>
void RemoveByName(std::vector<Entry>& list, std::string_view name) {
  std::erase_if(list, [&](const Entry& e) { return strs::EqualFold(e.name, name); });
}

// Gives a copy, so editing the result does not change the index.
template <class Entry>
std::optional<Entry> FindByName(const std::vector<Entry>& list, std::string_view name) {
  for (const auto& e : list) {
    if (strs::EqualFold(e.name, name)) return e;
  }
  return std::nullopt;
}

}  // namespace

void State::AddInstall(std::string_view engine, const EngineInstall& install) {
  auto& versions = engines[std::string(engine)].versions;
  auto it = std::find_if(versions.begin(), versions.end(),
                         [&](const EngineInstall& i) { return i.version == install.version; });
  if (it != versions.end()) {
    *it = install;
  } else {
    versions.push_back(install);
  }
}

void State::RemoveInstall(std::string_view engine, std::string_view version) {
  // find, not operator[], so that removing from an unknown engine adds no empty entry.
  auto it = engines.find(std::string(engine));
  if (it == engines.end()) return;
  std::erase_if(it->second.versions, [&](const EngineInstall& i) { return i.version == version; });
  if (it->second.current == version) it->second.current.clear();
}

void State::SetCurrent(std::string_view engine, std::string_view version) {
  engines[std::string(engine)].current = std::string(version);
}

void State::AddIWAD(const IWADEntry& entry) {
  if (!iwads) iwads.emplace();
  AddByName(*iwads, entry);
}

void State::RemoveIWAD(std::string_view name) {
  if (iwads) RemoveByName(*iwads, name);
}

std::optional<IWADEntry> State::FindIWAD(std::string_view name) const {
  if (!iwads) return std::nullopt;
  return FindByName(*iwads, name);
}

void State::AddWad(const WadEntry& entry) { AddByName(wads, entry); }
void State::RemoveWad(std::string_view name) { RemoveByName(wads, name); }
std::optional<WadEntry> State::FindWad(std::string_view name) const { return FindByName(wads, name); }

State New() {
  State s;
  s.schema_version = kSchemaVersion;
  return s;
}

Result<State> Load(sys::FS& fs, const std::string& path) {
  auto bytes = fs.ReadFile(path);
  if (!bytes.ok()) {
    // Only a missing file counts as a fresh index; were another read error taken the same way, the
    // next Save could put an empty index over the real one.
    if (sys::IsNotExist(bytes.error())) return New();
    return Errorf("state.Load %s: %w", path, bytes.error());
  }
  auto parsed = Decode(*bytes);
  if (!parsed.ok()) return Errorf("state.Load %s: %w", path, parsed.error());
  // Taken before parsed is moved from and the steps raise the number, since the backup is named
  // after the old version.
  const long long read_version = parsed->schema_version;
  auto migrated = MigrationChain().Apply(std::move(parsed).value());
  if (!migrated.ok()) return Errorf("state.Load %s: %w", path, migrated.error());
  if (!migrated->changed) return std::move(migrated->record);

  // The raw bytes go to the backup before the rewrite, so members the decoder drops survive there
  // and a failed backup leaves the file alone.
  auto backup = migrate::WriteBackup(fs, path, *bytes, read_version);
  if (!backup.ok()) return Errorf("state.Load %s: %w", path, backup.error());
  if (Error e = Save(fs, path, migrated->record); !e.ok()) {
    return Errorf("state.Load %s: rewrite after migrate: %w", path, e);
  }
  return std::move(migrated->record);
}

Result<std::string> IWADPath(const std::string& iwads_dir, const IWADEntry& entry) {
  if (!sys::filepath::IsPlainName(entry.filename)) {
    return Errorf("iwad %s: damaged state entry: file name %q is not a plain name in %s", entry.name, entry.filename,
                  iwads_dir);
  }
  return sys::filepath::Join(iwads_dir, entry.filename);
}

Result<std::string> InstallDir(const std::string& engines_dir, std::string_view engine, const EngineInstall& install) {
  const std::string parent = sys::filepath::Join(engines_dir, engine);
  const std::string dir = sys::filepath::Clean(install.path);
  // Cleaning resolves ".." first: for gzdoom, the path /d/engines/gzdoom/../dsda-doom/1 becomes
  // /d/engines/dsda-doom/1 and its parent no longer matches. The engine id needs its own check,
  // because an id such as "../x" could shift both sides alike.
  if (!sys::filepath::IsPlainName(engine) || !sys::filepath::IsAbs(install.path) || sys::filepath::Dir(dir) != parent ||
      !sys::filepath::IsPlainName(sys::filepath::Base(dir)) || install.path.find('\0') != std::string::npos) {
    return Errorf("engine %s@%s: damaged state entry: install directory %q is not inside %s", engine, install.version,
                  install.path, parent);
  }
  return dir;
}

Error Save(sys::FS& fs, const std::string& path, const State& s) {
  if (Error e = fs.MkdirAll(sys::filepath::Dir(path), 0755); !e.ok()) return e;
  State out = s;
  if (out.schema_version == 0) out.schema_version = kSchemaVersion;
  auto text = Encode(out);
  if (!text.ok()) return text.error();
  return fsutil::WriteFileAtomic(fs, path, *text, 0644);
}

Error Update(sys::FS& fs, const std::string& path, const std::function<Error(State&)>& change) {
  return fsutil::WithDirLock(fs, sys::filepath::Dir(path), [&]() -> Error {
    // An older file is migrated and rewritten here already, so that rewrite stands even when
    // change then returns an error.
    auto s = Load(fs, path);
    if (!s.ok()) return s.error();
    if (Error e = change(*s); !e.ok()) return e;
    return Save(fs, path, *s);
  });
}

}  // namespace gorvik::state
