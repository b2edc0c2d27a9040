// Settings drift: how the settings a fresh run of a session would use now
// differ from the settings frozen in its snapshot.
#pragma once

#include <string>
#include <vector>

#include "client/internal/configdiff/configdiff.h"
#include "client/internal/platform/paths.h"
#include "client/internal/profiles/profile.h"
#include "client/internal/sessions/session.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::sessions {

// The result of Manager::CheckDrift.
struct Drift {
  // Snapshot (before) against current (after), by flattened key, sorted by
  // key. Empty when there is no difference or the player declined exactly
  // these current settings before.
  std::vector<configdiff::Entry> entries;
  std::string hash;           // Hash(Flatten(current))
  profiles::Profile current;  // the settings a fresh run would use now
  bool HasChanges() const { return !entries.empty(); }
};

// The settings a fresh run of the session would use now: its profile (the
// configuration's default profile when it names none) resolved from the
// profiles directory, with the WAD record's own overrides laid over it.
// Errors of loading the configuration, the profile and the WAD record are
// returned unchanged.
Result<profiles::Profile> EffectiveSettings(sys::FS& fs, const platform::Paths& paths, const Session& s);

// The drift entries as aligned lines (configdiff::Format). Raw engine blocks
// are shown only as "(was set)", "(edited)" or "(added)", never as their text.
std::string FormatDrift(const std::vector<configdiff::Entry>& entries);

}  // namespace gorvik::sessions
