/*
 * Compares the settings frozen in a session with those a run would use now, and records the
 * player's answer. CheckDrift flattens both sides and hashes the current one; the caller hands
 * that hash to RejectDrift, or the current profile to AcceptDrift. Both answers change the session
 * through Update while holding mu_.
 */
#include "client/internal/sessions/drift.h"

#include "client/internal/config/config.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/sessions/flatten.h"
#include "client/internal/sessions/manager.h"
#include "client/internal/wads/metadata.h"
#include "shared/base/strings.h"

namespace gorvik::sessions {

Result<profiles::Profile> EffectiveSettings(sys::FS& fs, const platform::Paths& paths, const Session& s) {
  std::string name = s.profile_name;
  if (name.empty()) {
    auto cfg = config::Load(fs, paths.ConfigFile());
    if (!cfg.ok()) return cfg.error();
    name = cfg->default_profile;
  }
  auto resolved = profiles::Resolve(fs, paths.ProfilesDir(), name);
  if (!resolved.ok()) return resolved.error();
  auto record = wads::Load(fs, paths.WADFile(s.wad_name));
  if (!record.ok()) return record.error();
  return wads::ApplyOverrides(*record, *resolved);
}

Result<Drift> Manager::CheckDrift(const std::string& id, const platform::Paths& paths) {
  auto s = Get(id);
  if (!s.ok()) return s.error();
  // The rest reads other files without the lock.
  auto current = EffectiveSettings(fs_, paths, *s);
  if (!current.ok()) return current.error();
  const FlatSettings flat = Flatten(*current);
  Drift d;
  d.hash = Hash(flat);
  // After a rejection of these same settings the entries stay empty, but hash and current are
  // still filled in.
  if (d.hash != s->rejected_settings_hash) d.entries = configdiff::Diff(Flatten(s->snapshot.profile), flat);
  d.current = std::move(*current);
  return d;
}

Result<Session> Manager::AcceptDrift(const std::string& id, const profiles::Profile& current) {
  std::lock_guard lock(mu_);
  return Update(id, [&](Session& s) {
    s.snapshot.profile = current;
    // The rejection was made against the old snapshot, so it goes when the snapshot's profile is
    // replaced.
    s.rejected_settings_hash.clear();
    return true;
  });
}

Result<Session> Manager::RejectDrift(const std::string& id, const std::string& hash) {
  std::lock_guard lock(mu_);
  return Update(id, [&](Session& s) {
    // Returning false tells Update that nothing changed, so the session file is not written again.
    if (s.rejected_settings_hash == hash) return false;
    s.rejected_settings_hash = hash;
    return true;
  });
}

std::string FormatDrift(const std::vector<configdiff::Entry>& entries) {
  // The placeholders go into a copy; the caller's entries keep the raw text.
  std::vector<configdiff::Entry> shown = entries;
  for (auto& e : shown) {
    // Both sides of a changed block need a placeholder, since both are printed; an added or
    // removed block has text on one side only.
    if (!strs::HasSuffix(e.key, ".raw")) continue;
    switch (e.kind) {
      case configdiff::Kind::kChanged:
        e.before = "(was set)";
        e.after = "(edited)";
        break;
      case configdiff::Kind::kAdded:
        e.after = "(added)";
        break;
      case configdiff::Kind::kRemoved:
        e.before = "(was set)";
        break;
    }
  }
  std::string out;
  // Writing to a string cannot fail.
  configdiff::Format(
      [&](std::string_view piece) {
        out += piece;
        return Error();
      },
      shown)
      .IgnoreError();
  return out;
}

}  // namespace gorvik::sessions
