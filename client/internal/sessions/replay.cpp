#include "client/internal/sessions/replay.h"

#include <algorithm>

#include "client/internal/config/config.h"
#include "client/internal/installer/linked.h"
#include "client/internal/launcher/fixes.h"
#include "client/internal/state/state.h"
#include "client/internal/statusbar/statusbar.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "client/internal/wads/metadata.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::sessions {

namespace fp = sys::filepath;

namespace {

bool HasVersion(const state::EngineState& e, const std::string& v) {
  return std::any_of(e.versions.begin(), e.versions.end(), [&](const auto& i) { return i.version == v; });
}

// The version a replay runs: the pinned one (which must be installed), else
// the session's recorded one while it is installed, else the current one.
Result<std::string> ReplayVersion(const Session& session, const state::EngineState& e,
                                  std::vector<std::string>* notices) {
  const wads::LaunchSpec& spec = session.snapshot.wad.launch;
  if (!spec.engine_version.empty()) {
    if (HasVersion(e, spec.engine_version)) return spec.engine_version;
    return Errorf(
        "%s@%s not installed (have current: %s). Install it, or run `%s` and choose \"Update one of "
        "these\" to update the session.",
        spec.engine, spec.engine_version, e.current, sys::shell::Command({"gorvik", "play", session.wad_name}));
  }
  const std::string& recorded = session.engine_version;
  if (recorded.empty() || recorded == e.current || HasVersion(e, recorded)) {
    return recorded.empty() ? e.current : recorded;
  }
  if (notices) {
    notices->push_back(Sprintf("note: %s %s recorded with this session is no longer installed; using %s %s",
                               spec.engine, recorded, spec.engine, e.current));
  }
  return e.current;
}

// A notice when the cataloged WAD was fetched from another archive than the
// one this session was recorded with.
void NoteChangedFiles(sys::FS& fs, const platform::Paths& paths, const Session& session,
                      std::vector<std::string>* notices) {
  const std::string& recorded = session.snapshot.wad.sha256;
  if (notices == nullptr || recorded.empty()) return;
  auto m = wads::Load(fs, paths.WADFile(session.wad_name));
  if (!m.ok() || m->source.sha256.empty() || strs::ToLower(m->source.sha256) == strs::ToLower(recorded)) return;
  notices->push_back(
      Sprintf("warning: the files of %s changed since this session was recorded (archive SHA-256 %s, now %s); "
              "replaying the files in the catalog",
              session.wad_name, recorded, m->source.sha256));
}

// The error for a session whose WAD is gone from the catalog: the command
// that gets it again from where it came (the catalog record's source while
// the record is there, else the session's own), or, when that is not known,
// a search by its name.
Error WADGone(sys::FS& fs, const platform::Paths& paths, const Session& session) {
  std::string source = session.snapshot.wad.source;
  if (auto m = wads::Load(fs, paths.WADFile(session.wad_name)); m.ok() && !m->source.url.empty())
    source = m->source.url;
  const std::string remove = sys::shell::Command({"gorvik", "session", "rm", "-y", session.id});
  if (source.empty()) {
    return Errorf("WAD %s no longer in catalog (run `%s` to search for it, or delete this session with `%s`)",
                  session.wad_name, sys::shell::Command({"gorvik", "play", session.wad_name}), remove);
  }
  return Errorf("WAD %s no longer in catalog (get it again from %s with `%s`, or delete this session with `%s`)",
                session.wad_name, source, sys::shell::Command({"gorvik", "play", source}), remove);
}

}  // namespace

Result<launcher::Request> BuildLauncherRequest(const platform::Paths& paths, const registry::Registry& reg, sys::FS& fs,
                                               const Session& session, std::vector<std::string>* notices) {
  const wads::LaunchSpec& spec = session.snapshot.wad.launch;
  engines::Engine* eng = reg.Get(strs::ToLower(spec.engine));
  if (eng == nullptr) return Errorf("unknown engine %s", spec.engine);
  auto st = state::Load(fs, paths.StateFile());
  if (!st.ok()) return Errorf("load state: %w", st.error());
  // Older sessions may carry the engine as it was typed (DSDA-Doom); the
  // state keeps canonical ids.
  const std::string id = eng->ID();
  auto it = st->engines.find(id);
  if (it == st->engines.end() || it->second.current.empty()) {
    return Errorf("engine %s is not installed (run `gorvik engine install %s`)", id, id);
  }
  std::vector<std::string> notes;
  auto version = ReplayVersion(session, it->second, &notes);
  if (!version.ok()) return version.error();
  for (const state::EngineInstall& inst : it->second.versions) {
    if (inst.version == *version && !inst.binary.empty() && !fs.Stat(inst.binary).ok()) {
      return Errorf("%s@%s is linked to %s, which is gone: %s", id, inst.version, inst.binary,
                    installer::MissingBinaryFix(id, inst));
    }
  }
  auto iwad = st->FindIWAD(spec.iwad);
  if (!iwad) return Errorf("IWAD %s not registered (%s)", spec.iwad, launcher::ImportFix(spec.iwad));
  if (const std::string path = fp::Join(paths.IWADsDir(), iwad->filename); !fs.Stat(path).ok()) {
    return Errorf("IWAD file missing on disk: %s; %s", path, launcher::ReimportFix(*iwad));
  }
  if (session.wad_name.empty()) return Error::New("session has no WADName");
  const std::string dir = paths.WADDataDir(session.wad_name);
  if (!fs.Stat(dir).ok()) return WADGone(fs, paths, session);
  launcher::Request r;
  r.engine = eng;
  // .bex patches are passed like .deh ones, as the play flow does: a replay
  // that left one out would not be the same game.
  auto files = wads::SortFiles(dir, session.snapshot.wad.files);
  if (!files.ok()) return files.error();
  for (const std::string& f : session.snapshot.wad.files) {
    if (const std::string path = fp::Join(dir, f); !fs.Stat(path).ok()) return Errorf("WAD file missing: %s", path);
  }
  r.pwads = std::move(files->pwads);
  r.dehs = std::move(files->dehs);
  r.extra_args = wads::LaunchArgs(eng->ID(), spec);
  r.version = *version;
  auto cfg = config::Load(fs, paths.ConfigFile());
  if (!cfg.ok()) return cfg.error();
  auto bar = statusbar::ResolveFor(*cfg, spec.statusbar, spec.iwad, spec.engine, paths, fs);
  if (!bar.ok()) return bar.error();
  r.status_bar_wad = bar->value_or("");
  r.profile = session.snapshot.profile;
  r.iwad_name = spec.iwad;
  NoteChangedFiles(fs, paths, session, &notes);
  if (notices) notices->insert(notices->end(), notes.begin(), notes.end());
  return r;
}

}  // namespace gorvik::sessions
