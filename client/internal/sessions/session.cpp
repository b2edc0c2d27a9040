/*
 * Converts sessions to TOML text and back, and reads and writes them as files. Load goes from file
 * text to a TOML table to Decode, while Save hands the text from Encode to an atomic write. Decode
 * and Encode each list the keys by hand, so a new field has to be added to both or it is lost on
 * the next save. The decoders report just the key at fault; Load and Save put the path in front.
 */
#include "client/internal/sessions/session.h"

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/profiles/file.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::sessions {
namespace {

// Stops at the first bad key and may leave out half filled. That does no harm because Decode then
// returns the error and drops the session.
Error DecodeWAD(const toml::table& t, SnapshotWAD* out) {
  if (Error err = tomlx::GetStrings(t, "files", &out->files); !err.ok()) return err;
  if (Error err = tomlx::GetString(t, "sha256", &out->sha256); !err.ok()) return err;
  if (Error err = tomlx::GetString(t, "source", &out->source); !err.ok()) return err;
  return tomlx::InTable(t, "launch", [&](const toml::table& l) { return wads::DecodeLaunch(l, &out->launch); });
}

// Each InTable level adds its table to the message, so a bad file list reads: [snapshot] [wad] key
// "files": expected an array of strings.
Error DecodeSnapshot(const toml::table& t, Snapshot* out) {
  Error err = tomlx::InTable(t, "profile", [&](const toml::table& p) {
    auto profile = profiles::Decode(p);
    if (!profile.ok()) return profile.error();
    out->profile = std::move(*profile);
    return Error();
  });
  if (err.ok()) err = tomlx::InTable(t, "wad", [&](const toml::table& w) { return DecodeWAD(w, &out->wad); });
  return err;
}

}  // namespace

// Every step runs only while err is still ok, so the first bad key is the one reported. A missing
// key is no error and leaves the field at its default.
Result<Session> Decode(const toml::table& t) {
  Session s;
  Error err = tomlx::GetInt(t, "schema_version", &s.schema_version);
  if (err.ok()) err = tomlx::GetString(t, "id", &s.id);
  if (err.ok()) err = tomlx::GetString(t, "display_name", &s.display_name);
  if (err.ok()) err = tomlx::GetTime(t, "created_at", &s.created_at);
  if (err.ok()) err = tomlx::GetTime(t, "last_played_at", &s.last_played_at);
  if (err.ok()) err = tomlx::GetInt(t, "play_count", &s.play_count);
  if (err.ok()) err = tomlx::GetString(t, "rejected_settings_hash", &s.rejected_settings_hash);
  if (err.ok()) err = tomlx::GetString(t, "wad_name", &s.wad_name);
  if (err.ok()) err = tomlx::GetString(t, "profile_name", &s.profile_name);
  if (err.ok()) err = tomlx::GetString(t, "iwad_name", &s.iwad_name);
  if (err.ok()) err = tomlx::GetString(t, "engine_id", &s.engine_id);
  if (err.ok()) err = tomlx::GetString(t, "engine_version", &s.engine_version);
  if (err.ok())
    err = tomlx::InTable(t, "snapshot", [&](const toml::table& snap) { return DecodeSnapshot(snap, &s.snapshot); });
  if (err.ok()) {
    err = tomlx::InTable(t, "changes", [&](const toml::table& c) -> Error {
      for (const auto& [key, value] : c) {
        const auto* text = value.as_string();
        // One value that is not a string fails the whole session: x = 3 under [changes] gives an
        // error naming changes.x.
        if (text == nullptr) return Errorf("changes.%s: expected a string", std::string(key.str()));
        s.changes.emplace(std::string(key.str()), text->get());
      }
      return Error();
    });
  }
  if (!err.ok()) return err;
  return s;
}

// The plain keys must come before the first table header, since TOML counts any key after a header
// as part of that table.
std::string Encode(const Session& s) {
  tomlx::Writer w;
  w.Int("schema_version", s.schema_version);
  w.String("id", s.id);
  w.String("display_name", s.display_name);
  w.DateTime("created_at", sys::FormatRFC3339Nano(s.created_at));
  w.DateTime("last_played_at", sys::FormatRFC3339Nano(s.last_played_at));
  w.Int("play_count", s.play_count);
  // Leaving out an empty value loses nothing, because Decode reads the missing key back as empty.
  if (!s.rejected_settings_hash.empty()) w.String("rejected_settings_hash", s.rejected_settings_hash);
  w.String("wad_name", s.wad_name);
  w.String("profile_name", s.profile_name);
  w.String("iwad_name", s.iwad_name);
  w.String("engine_id", s.engine_id);
  w.String("engine_version", s.engine_version);
  w.Table({"snapshot"});
  profiles::Write(w, s.snapshot.profile, {"snapshot", "profile"});
  w.Table({"snapshot", "wad"});
  w.Strings("files", s.snapshot.wad.files);
  if (!s.snapshot.wad.sha256.empty()) w.String("sha256", s.snapshot.wad.sha256);
  if (!s.snapshot.wad.source.empty()) w.String("source", s.snapshot.wad.source);
  // WriteLaunch is given no table path, so the header must be opened just before it.
  w.Table({"snapshot", "wad", "launch"});
  wads::WriteLaunch(w, s.snapshot.wad.launch);
  if (!s.changes.empty()) {
    w.Table({"changes"});
    for (const auto& [key, value] : s.changes) w.String(key, value);
  }
  return w.str();
}

// Removed entries are skipped as they have no value left to keep. For a key that occurs twice the
// later entry wins.
std::map<std::string, std::string> ChangesOf(const std::vector<configdiff::Entry>& diff) {
  std::map<std::string, std::string> out;
  for (const configdiff::Entry& e : diff) {
    if (e.kind != configdiff::Kind::kRemoved) out[e.key] = e.after;
  }
  return out;
}

Result<Session> Load(sys::FS& fs, const std::string& path) {
  auto text = fs.ReadFile(path);
  // %w keeps the cause inside the new error, so a caller can still test it with sys::IsNotExist.
  if (!text.ok()) return Errorf("sessions: read %s: %w", path, text.error());
  auto doc = tomlx::Parse(*text);
  if (!doc.ok()) return Errorf("sessions: parse %s: %w", path, doc.error());
  auto s = Decode(*doc);
  if (!s.ok()) return Errorf("sessions: parse %s: %w", path, s.error());
  return s;
}

Error Save(sys::FS& fs, const std::string& path, const Session& s) {
  // The directory has to exist before the atomic write, and the first save may be what creates it.
  if (Error err = fs.MkdirAll(sys::filepath::Dir(path), 0755); !err.ok()) return Errorf("sessions: mkdir: %w", err);
  if (Error err = fsutil::WriteFileAtomic(fs, path, Encode(s), 0644); !err.ok()) {
    return Errorf("sessions: write %s: %w", path, err);
  }
  return Error();
}

Snapshot BuildSnapshot(const profiles::Profile& resolved, const wads::Metadata& m) {
  // SnapshotWAD is filled by position: files, launch, sha256, source. The last two are both
  // strings, so swapping them here or in the struct would still compile.
  return Snapshot{resolved, SnapshotWAD{m.files, m.launch, m.source.sha256, m.source.url}};
}

}  // namespace gorvik::sessions
