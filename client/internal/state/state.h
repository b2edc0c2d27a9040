// The state index ("state.json"): the one registry of installed engine
// versions, registered IWADs and cataloged WADs. Callers load it whole,
// change it in memory and save it back; older files are migrated on load.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::state {

// The schema version this build reads and writes.
inline constexpr long long kSchemaVersion = 2;

struct EngineInstall {
  std::string version;       // as the installer records it
  std::string installed_at;  // RFC 3339, UTC
  std::string path;          // install directory (gorvik's own files for this version)
  // For a version linked from elsewhere (engine link): the absolute path of
  // its binary, which gorvik never writes beside or removes. Empty for a
  // version gorvik downloaded and unpacked into path.
  std::string binary;
  // The linked binary's size and modification time when its version was
  // last asked (or it was linked): a binary that differs has been replaced
  // (an upgrade) and is asked again. Absent in older records: not known yet.
  std::optional<std::int64_t> binary_size = std::nullopt;
  std::optional<std::int64_t> binary_mtime_ns = std::nullopt;
  // The profile settings this version was last found to ignore (it does
  // not know them), and the profile they came from: said once, when they
  // first show or change, and listed by doctor. Empty: none found.
  std::vector<std::string> no_effect = {};
  std::string no_effect_profile = {};
  bool operator==(const EngineInstall&) const = default;
};

struct EngineState {
  std::vector<EngineInstall> versions;  // install order
  std::string current;                  // empty: none
  bool operator==(const EngineState&) const = default;
};

struct IWADEntry {
  std::string name;      // canonical IWAD name, e.g. DOOM2
  std::string filename;  // file name inside the IWAD directory
  std::string sha256;    // lower-case hex
  // The path it was imported from, for the player to import it again; empty
  // when not known (older records).
  std::string source;
  bool operator==(const IWADEntry&) const = default;
};

struct WadEntry {
  std::string name;            // catalog name
  std::string dir;             // directory holding its files
  std::string sha256_archive;  // lower-case hex of the source archive, or empty
  bool operator==(const WadEntry&) const = default;
};

struct State {
  long long schema_version = 0;
  std::map<std::string, EngineState> engines;  // engine id -> installs
  // Absent until an IWAD is first registered (written as null); readers
  // treat absent and empty alike.
  std::optional<std::vector<IWADEntry>> iwads;
  std::vector<WadEntry> wads;     // cataloging order
  std::string last_update_check;  // RFC 3339; empty: never
  // The newest release version a manifest verified with the program's
  // built-in key has named; an older manifest is refused as a rollback.
  // Empty: none seen yet.
  std::string newest_release_seen;
  // The same for the keys given for one run (--manifest-pubkey): base64
  // public key -> newest version. Their manifests never move the built-in
  // key's floor.
  std::map<std::string, std::string> newest_release_seen_by_key;

  // Index operations, in memory only. Engine ids and versions compare byte
  // for byte; IWAD and WAD names under Unicode case folding.

  // Replaces the first install with the same version in place, else appends.
  // The current pointer is left alone.
  void AddInstall(std::string_view engine, const EngineInstall& install);
  // Drops every install of the version and clears the current pointer when
  // it names it. The engine's entry stays.
  void RemoveInstall(std::string_view engine, std::string_view version);
  // Sets the current pointer without checking that the version is installed.
  void SetCurrent(std::string_view engine, std::string_view version);

  // Overwrites the first entry with the same name (taking the new spelling),
  // else appends.
  void AddIWAD(const IWADEntry& entry);
  void RemoveIWAD(std::string_view name);
  std::optional<IWADEntry> FindIWAD(std::string_view name) const;

  void AddWad(const WadEntry& entry);
  void RemoveWad(std::string_view name);
  std::optional<WadEntry> FindWad(std::string_view name) const;

  bool operator==(const State&) const = default;
};

// Paths taken from the index, checked: a record only ever names an entry of
// gorvik's own directory, so a damaged or tampered index can make gorvik
// neither open nor remove anything elsewhere.

// The IWAD's copy: iwads_dir joined with its file name, which must be one
// plain name. Otherwise "iwad NAME: damaged state entry: file name %q is not
// a plain name in <iwads_dir>".
Result<std::string> IWADPath(const std::string& iwads_dir, const IWADEntry& entry);

// The install's directory, which must be a plain name directly inside
// engines_dir/<engine>. Otherwise "engine ID@VERSION: damaged state entry:
// install directory %q is not inside <engines_dir>/<engine>".
Result<std::string> InstallDir(const std::string& engines_dir, std::string_view engine, const EngineInstall& install);

// A fresh index: the current schema, no engines, IWADs or WADs.
State New();

// Reads the index at path. A missing file gives New() and writes nothing. A
// file of an older schema is migrated: its bytes are kept once as
// "<path>.bak.<old version>" and the file is rewritten. A damaged or too-new
// file is an error and stays as it is.
Result<State> Load(sys::FS& fs, const std::string& path);

// Replaces the index at path atomically (mode 0644), creating its directory.
Error Save(sys::FS& fs, const std::string& path, const State& s);

// Loads the index afresh, lets change edit it and saves it, holding the lock
// of the index's directory (fsutil::WithDirLock) throughout, so that writers
// in other processes wait and no update is lost. change must be quick: no
// downloads, copies or engine runs under the lock. An error from change is
// returned unchanged and nothing is saved.
Error Update(sys::FS& fs, const std::string& path, const std::function<Error(State&)>& change);

// The JSON form (json.cpp): two-space indent, no trailing line feed, keys in
// record order, "engines" sorted by id.
Result<std::string> Encode(const State& s);
// Parses the JSON form. Errors name the line and column of a syntax error or
// the member of the wrong type.
Result<State> Decode(std::string_view text);

}  // namespace gorvik::state
