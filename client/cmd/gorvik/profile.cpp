// The "profile" commands.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/repair.h"
#include "client/cmd/gorvik/server.h"
#include "client/internal/engines/overrides/overrides.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/profilemgr/adopt.h"
#include "client/internal/profilemgr/profilemgr.h"
#include "client/internal/profiles/file.h"
#include "client/internal/sessions/manager.h"
#include "client/internal/state/state.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

namespace {
// The returned function keeps a reference to reg, so the registry must outlive it. Ids are
// lower-cased before the lookup, and an unknown one gives null.
engines::overrides::Lookup RunnerLookup(const registry::Registry& reg) {
  return [&reg](const std::string& id) -> const engines::Runner* { return reg.Get(strs::ToLower(id)); };
}
// `profile adopt [session] [-y]`: the in-game changes of the last (or the
// named) session into the profile it used.
Error RunAdopt(Deps& d, cli::Invocation& inv) {
  sessions::Manager mgr(*d.fs, d.paths.SessionsDir(), *d.clock);
  sessions::Session s;
  if (!inv.args.empty()) {
    auto got = mgr.Get(inv.args[0]);
    if (!got.ok()) return Errorf("profile adopt: %w", got.error());
    s = std::move(*got);
  } else {
    auto listing = mgr.List();
    if (!listing.ok()) return Errorf("profile adopt: %w", listing.error());
    if (listing->sessions.empty()) {
      return Error::New("profile adopt: no sessions recorded yet (play a WAD with `gorvik play <name>` first)");
    }
    // Not empty, as checked above. The command counts on the list starting with the latest
    // session.
    s = listing->sessions.front();
  }
  // Ends in success before the profile is looked up, so a session without changes needs neither
  // its profile nor its engine to exist still.
  if (s.changes.empty()) {
    *inv.out << Sprintf("Session %s recorded no in-game changes: nothing to adopt\n", s.id);
    return Error();
  }
  std::string name = s.profile_name;
  // A session that recorded no profile name is credited to the default profile the config names
  // now. The config is loaded only in this case.
  if (name.empty()) {
    auto cfg = LoadOwnConfig(d);
    if (!cfg.ok()) return cfg.error();
    name = cfg->default_profile;
  }
  auto file = profilemgr::New(d.paths, *d.fs).Find(name);
  if (!file.ok()) return Errorf("profile adopt: profile %q of session %s: %w", name, s.id, file.error());
  auto profile = profiles::Load(*d.fs, *file);
  if (!profile.ok()) return Errorf("profile adopt: %w", profile.error());
  // The engine must still be registered, because it supplies the override check and the config
  // reading used below.
  const engines::Engine* eng = d.registry->Get(strs::ToLower(s.engine_id));
  if (eng == nullptr) return Errorf("profile adopt: session %s ran unknown engine %q", s.id, s.engine_id);
  // Null for an engine that does not implement ConfigLayering; PlanAdoption is handed that null as
  // it is.
  const auto* reader = dynamic_cast<const engines::ConfigLayering*>(eng);
  profilemgr::Adoption plan = profilemgr::PlanAdoption(*profile, eng->ID(), reader, s.changes);
  // Listed before the test for an empty plan, so the player learns which changes were left out
  // even when nothing will be written.
  for (const std::string& k : plan.kept) *inv.out << Sprintf("  not adopted: %s\n", Printable(k));
  if (plan.Empty()) {
    *inv.out << Sprintf("Profile %q already holds the changes of session %s: nothing to write\n", name, s.id);
    return Error();
  }
  // The planned overrides are checked before the question is asked, so a profile the engine would
  // reject is neither offered nor saved. A plan without overrides for this engine skips the check.
  if (auto it = plan.profile.engine_overrides.find(eng->ID()); it != plan.profile.engine_overrides.end()) {
    if (Error e = eng->ValidateOverride(it->second.raw); !e.ok()) {
      return Errorf("profile adopt: engine_overrides.%s would not be valid: %w", eng->ID(), e);
    }
  }
  *inv.out << Sprintf("From session %s (%s %s), profile %q (%s) gets:\n", s.id, s.engine_id, s.engine_version, name,
                      *file);
  for (const std::string& l : plan.lines) *inv.out << "  " << Printable(l) << "\n";
  // Puts the planned lines on screen before the question about them.
  inv.out->flush();
  if (!inv.Switch("yes")) {
    auto ok = d.prompter->Confirm(Sprintf("Write these to profile %q?", name), true);
    // Tested ahead of the general error below, to tell the player about -y instead of passing on
    // the bare prompt error.
    if (!ok.ok() && ok.error().Is(prompt::kErrNotInteractive)) {
      return Errorf("profile adopt: nothing written: standard input is not a console; add -y to write without asking");
    }
    if (!ok.ok()) return ok.error();
    if (!*ok) {
      *inv.out << "Nothing written\n";
      // Declining is a normal outcome, not an error, and neither the profile nor a backup has been
      // written yet.
      return Error();
    }
  }
  // The file is written anew from the record: its comments and layout are
  // kept once, in a copy beside it.
  const std::string backup = *file + ".gorvik-backup";
  // The copy is made only while none exists. After two adoptions it still holds the text from
  // before the first one, not the text between the two.
  if (!d.fs->Stat(backup).ok()) {
    auto text = d.fs->ReadFile(*file);
    if (!text.ok()) return Errorf("profile adopt: %w", text.error());
    // The backup must be in place before the save below replaces the profile, so failing to write
    // it ends the command with the profile unchanged.
    if (Error e = fsutil::WriteFileAtomic(*d.fs, backup, *text, 0644); !e.ok()) return Errorf("profile adopt: %w", e);
  }
  if (Error e = profiles::Save(*d.fs, *file, plan.profile); !e.ok()) return Errorf("profile adopt: %w", e);
  *inv.out << Sprintf("Adopted %d change(s) into profile %q (its earlier text is kept in %s)\n",
                      static_cast<int>(plan.lines.size()), name, backup);
  return Error();
}

}  // namespace

// The actions hold d by reference, so it must outlive the table they are stored in. Each one
// builds its own profile manager when it runs and keeps nothing between calls.
void AddProfileActions(Actions& a, Deps& d) {
  a["profile list"] = [&d](cli::Invocation& inv) {
    auto names = profilemgr::New(d.paths, *d.fs).List();
    if (!names.ok()) return names.error();
    for (const auto& n : *names) *inv.out << n << "\n";
    return Error();
  };
  a["profile new"] = [&d](cli::Invocation& inv) {
    return profilemgr::New(d.paths, *d.fs).Create(inv.args[0], inv.Text("from"));
  };
  a["profile adopt"] = [&d](cli::Invocation& inv) { return RunAdopt(d, inv); };
  a["profile delete"] = [&d](cli::Invocation& inv) { return profilemgr::New(d.paths, *d.fs).Remove(inv.args[0]); };
  a["profile edit"] = [&d](cli::Invocation& inv) {
    // The name is resolved first, so the editor starts only for a profile that Find can locate.
    auto file = profilemgr::New(d.paths, *d.fs).Find(inv.args[0]);
    if (!file.ok()) return file.error();
    return profilemgr::RunEditor(*d.exec, *d.env, *file);
  };
  a["profile show"] = [&d](cli::Invocation& inv) {
    std::string name;
    if (!inv.args.empty()) {
      name = inv.args[0];
    } else {
      auto cfg = LoadOwnConfig(d);
      if (!cfg.ok()) return cfg.error();
      name = cfg->default_profile;
    }
    auto p = profilemgr::New(d.paths, *d.fs).Effective(name);
    if (!p.ok()) return p.error();
    // Overrides are checked for the whole profile, even when no engine was named, so an invalid
    // one is reported instead of shown.
    if (Error e = engines::overrides::Validate(RunnerLookup(*d.registry), d.registry->IDs(), *p); !e.ok()) return e;
    const std::string& engine = inv.Text("engine");
    if (engine.empty()) {
      *inv.out << profilemgr::ShowText(*p);
      return Error();
    }
    const engines::Engine* eng = d.registry->Get(strs::ToLower(engine));
    if (!eng) return Errorf("unknown engine %q", engine);
    // Rendered as the engine's current version would get it; without one,
    // for the newest version.
    std::string current;
    // A state that cannot be loaded is no error here, unlike in launch: current just stays empty,
    // as it does for an engine without an entry.
    if (auto st = state::Load(*d.fs, d.paths.StateFile()); st.ok()) {
      if (auto it = st->engines.find(eng->ID()); it != st->engines.end()) current = it->second.current;
    }
    auto files = eng->RenderConfigFor(*p, current);
    if (!files.ok()) return files.error();
    // An engine may render several files, so each is printed under its own name.
    for (const auto& f : *files) *inv.out << Sprintf("=== %s ===\n%s\n", f.name, f.contents);
    return Error();
  };
}

}  // namespace gorvik::cmd
