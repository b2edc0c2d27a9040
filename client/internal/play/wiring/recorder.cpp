// Sessions of the play flow over the session store.
#include <ostream>

#include "client/internal/play/wiring/wiring.h"
#include "client/internal/sessions/manager.h"
#include "client/internal/sessions/replay.h"
#include "shared/base/format.h"

namespace gorvik::play::wiring {

Result<std::vector<SessionRef>> SessionRecorder::ListByWAD(const std::string& wad) {
  auto listing = mgr_.ListByWAD(wad);
  if (!listing.ok()) return listing.error();
  // A damaged session file is reported and left out; the WAD still plays.
  if (s_.err) {
    // Without an err stream the damaged files are still left out of the result, only without a
    // word about them.
    for (const auto& d : listing->damaged) *s_.err << sessions::DamagedWarning(d);
  }
  std::vector<SessionRef> refs;
  for (const auto& s : listing->sessions) {
    refs.push_back({s.id, s.display_name, s.engine_id, s.engine_version, s.profile_name, s.last_played_at});
  }
  return refs;
}

// Copies the build field by field into a session and reduces the profile, metadata and diff to
// their stored forms. The id travels beside the session rather than in it, so the manager is told
// separately which one to record.
Error SessionRecorder::Record(const std::string& id, const SessionBuild& b) {
  sessions::Session s;
  s.display_name = b.display_name;
  s.wad_name = b.wad_name;
  s.profile_name = b.profile_name;
  s.iwad_name = b.iwad_name;
  s.engine_id = b.engine_id;
  s.engine_version = b.engine_version;
  s.snapshot = sessions::BuildSnapshot(b.profile, b.metadata);
  s.changes = sessions::ChangesOf(b.diff);
  auto got = mgr_.Record(id, std::move(s));
  return got.ok() ? Error() : got.error();
}

// Replaces nothing but the change list, converted by the same ChangesOf that Record uses, so both
// paths store changes in one form.
Error SessionRecorder::KeepChanges(const std::string& id, const std::vector<configdiff::Entry>& diff) {
  auto got = mgr_.SetChanges(id, sessions::ChangesOf(diff));
  return got.ok() ? Error() : got.error();
}

Error SessionRecorder::Touch(const std::string& id) {
  auto got = mgr_.Touch(id);
  return got.ok() ? Error() : got.error();
}

// The common first half of Replay and ReplaySpawn: find the session, rebuild its launcher request,
// print the notices, then touch it. Each failure is wrapped with the session id.
Result<launcher::Request> SessionRecorder::PrepareReplay(const std::string& id) {
  auto session = mgr_.Get(id);
  if (!session.ok()) return Errorf("replay %s: %w", id, session.error());
  std::vector<std::string> notices;
  auto req = sessions::BuildLauncherRequest(s_.paths, *s_.registry, *s_.fs, *session, &notices);
  if (!req.ok()) return Errorf("replay %s: %w", id, req.error());
  if (s_.err) {
    for (const auto& n : notices) *s_.err << "gorvik: " << n << "\n";
  }
  // Touching comes last, so a session whose request cannot be built is not marked as played. A
  // failed touch also stops the replay, before any engine is started.
  if (Error e = Touch(id); !e.ok()) return Errorf("replay %s: touch: %w", id, e);
  return req;
}

// A failure to prepare comes back as an empty SessionResult beside the error, so callers must look
// at the error before the result.
std::pair<launcher::SessionResult, Error> SessionRecorder::Replay(const sys::Context& ctx, const std::string& id) {
  auto req = PrepareReplay(id);
  if (!req.ok()) return {launcher::SessionResult{}, req.error()};
  return launcher::BuildDefault(*s_.fs, s_.paths, *s_.exec).Launch(ctx, *req);
}

Result<std::unique_ptr<launcher::Engine>> SessionRecorder::ReplaySpawn(const sys::Context& ctx, const std::string& id) {
  auto req = PrepareReplay(id);
  if (!req.ok()) return req.error();
  // The launcher is a temporary that is gone when this statement ends, so the engine handed back
  // must not depend on it.
  return launcher::BuildDefault(*s_.fs, s_.paths, *s_.exec).Spawn(ctx, *req);
}

}  // namespace gorvik::play::wiring
