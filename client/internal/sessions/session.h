// A recorded session: one way of playing one cataloged WAD (which IWAD,
// engine and version, which profile) with a frozen copy of the resolved
// settings and of the WAD's launch data. One TOML file per session,
// <id>.toml in the sessions directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "client/internal/configdiff/configdiff.h"
#include "client/internal/profiles/profile.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/fs.h"
#include "client/internal/wads/metadata.h"
#include "shared/base/result.h"

namespace gorvik::sessions {

// The "schema_version" written into every session file.
inline constexpr long long kSchemaVersion = 1;

struct SnapshotWAD {
  std::vector<std::string> files;  // relative to the WAD's data directory, load order
  wads::LaunchSpec launch;
  std::string sha256;  // of the fetched archive or file; empty when unknown
  // Where the WAD came from (a local path or an address), to get it again
  // once it is gone from the catalog; empty when unknown.
  std::string source = {};
  bool operator==(const SnapshotWAD&) const = default;
};

struct Snapshot {
  profiles::Profile profile;  // resolved, with the WAD's own overrides applied
  SnapshotWAD wad;
  bool operator==(const Snapshot&) const = default;
};

struct Session {
  long long schema_version = 0;
  std::string id;            // the file name without ".toml"
  std::string display_name;  // defaults to the WAD name
  sys::TimePoint created_at{};
  sys::TimePoint last_played_at{};
  long long play_count = 0;
  std::string rejected_settings_hash;  // omitted from the file when empty
  std::string wad_name;
  std::string profile_name;  // empty: the configuration's default profile
  std::string iwad_name;
  std::string engine_id;
  std::string engine_version;
  Snapshot snapshot;
  // What the player changed in-game during the last run: engine
  // configuration key -> the value the engine left ([changes]; omitted when
  // empty). `profile adopt` keeps them in the profile.
  std::map<std::string, std::string> changes = {};
  bool operator==(const Session&) const = default;
};

// Reads a session file. Unknown keys are ignored, missing ones read as zero
// values; the schema version is not checked. Errors: "sessions: read <path>:
// <cause>" and "sessions: parse <path>: <cause>".
Result<Session> Load(sys::FS& fs, const std::string& path);

// Writes the session (0644), creating the directory (0755). The file is
// replaced atomically and durably: a crash or a failed write leaves the old
// file whole and no temporary file behind. Errors: "sessions: mkdir: <cause>",
// "sessions: write <path>: <cause>".
Error Save(sys::FS& fs, const std::string& path, const Session& s);

// The session as TOML text in file layout: the plain keys in record order,
// then [snapshot] with [snapshot.profile] (and its sections) and
// [snapshot.wad] with [snapshot.wad.launch], then [changes]. Times are UTC RFC 3339 with a
// fraction of a second only when it is not zero.
std::string Encode(const Session& s);
Result<Session> Decode(const toml::table& t);

// What a run's settings diff says the player changed: every changed or
// added key with the value the engine left.
std::map<std::string, std::string> ChangesOf(const std::vector<configdiff::Entry>& diff);

// The snapshot of a run: the resolved profile, the record's files, its
// launch record and the digest of the archive its files came from.
Snapshot BuildSnapshot(const profiles::Profile& resolved, const wads::Metadata& m);

}  // namespace gorvik::sessions
