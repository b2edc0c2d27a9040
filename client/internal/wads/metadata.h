// The catalog record of one add-on WAD and its file form: one TOML file per
// cataloged WAD under <Config>/wads, its payload under <Data>/wads/<name>.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "client/internal/profiles/profile.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::wads {

// The newest "schema_version" this program reads and writes.
inline constexpr long long kSchemaVersion = 1;

// Where the WAD came from.
struct Source {
  std::string kind;    // "local", "http" or "idgames"
  std::string url;     // local path, address, or the mirror address used
  std::string sha256;  // of the fetched archive or file; empty for a directory
  bool operator==(const Source&) const = default;
};

// How to launch it.
struct LaunchSpec {
  std::string engine;          // engine id
  std::string engine_version;  // empty: the engine's current version
  std::string iwad;            // IWAD name as registered; may be empty
  std::optional<long long> complevel;
  std::vector<std::string> extra_args;
  std::string statusbar;
  bool operator==(const LaunchSpec&) const = default;
};

struct Metadata {
  long long schema_version = 0;
  std::string name;
  std::string title;
  std::vector<std::string> authors;  // kept as read
  std::string author;
  std::string year;
  std::string description;  // kept as read
  Source source;
  LaunchSpec launch;
  std::vector<std::string> files;  // relative to the data directory, load order
  std::string warp;
  std::optional<profiles::Gameplay> gameplay;
  std::map<std::string, profiles::EngineOverride> engine_overrides;  // engine id -> block
  bool operator==(const Metadata&) const = default;
};

// Reads a metadata file. A file without "schema_version" reads as version 1.
// Errors: "wads.Load <path>: <cause>", "wads.Load <path>: schema_version N
// is newer than supported 1" and, for a record without a name (an empty
// file), "wads.Load <path>: the record has no "name" (the file is empty or
// damaged)".
Result<Metadata> Load(sys::FS& fs, const std::string& path);

// Writes the record (0644), creating the directory (0755). The file is
// replaced atomically and durably, so a crash or a full disk leaves the old
// record whole. Errors are returned unchanged.
Error Save(sys::FS& fs, const std::string& path, const Metadata& m);

// Loads the record at path afresh, lets change edit it and saves it, holding
// the lock of the file's directory (fsutil::WithDirLock) throughout, so that
// no other writer's change is lost. change must be quick. Load errors and an
// error from change are returned unchanged; nothing is saved then.
Error Update(sys::FS& fs, const std::string& path, const std::function<Error(Metadata&)>& change);

// The record as TOML text in file layout; Decode reads it back.
std::string Encode(const Metadata& m);
Result<Metadata> Decode(const toml::table& t);

// The launch keys of a "[launch]"-style table (no table header); other
// records (sessions) embed the same table.
Error DecodeLaunch(const toml::table& t, LaunchSpec* out);
void WriteLaunch(tomlx::Writer& w, const LaunchSpec& l);

// A record's files as a launch passes them, each joined to the WAD's data
// directory, in load order.
struct LaunchFiles {
  std::vector<std::string> pwads;  // .wad .pk3 .pk7
  std::vector<std::string> dehs;   // .deh and .bex patches alike
};

// Whether a "files" entry names a file inside the WAD's folder: a relative
// path without ".." elements, drive letters or control characters (a record
// edited by hand must not make the engine load any file on the disk).
// Error: "file %q is not a plain path inside the WAD's folder".
Error CheckFileEntry(std::string_view entry);

// Sorts the file entries (relative to dir) by their extension in any letter
// case, taken from the last '.' after the last '/' or '\\'; other files (a
// text file, say) are not passed. An entry CheckFileEntry refuses fails the
// whole list with its error.
Result<LaunchFiles> SortFiles(const std::string& dir, const std::vector<std::string>& files);

// "-complevel N" for DSDA-Doom when the launch sets a complevel, then the
// launch's own extra arguments.
std::vector<std::string> LaunchArgs(const std::string& engine_id, const LaunchSpec& l);

// The profile with the WAD's own gameplay settings laid over its gameplay
// (what the WAD states wins) and the WAD's raw engine blocks replacing the
// profile's block of the same engine whole. The profile is not changed.
profiles::Profile ApplyOverrides(const Metadata& m, const profiles::Profile& p);

}  // namespace gorvik::wads
