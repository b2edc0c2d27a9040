// From WAD metadata to a launcher request.
#include "client/internal/config/config.h"
#include "client/internal/engines/overrides/overrides.h"
#include "client/internal/play/wiring/wiring.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/state/state.h"
#include "client/internal/statusbar/statusbar.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::play::wiring {

// Turns a WAD's metadata and a play request into one launcher::Request, then hands it to a
// launcher to run, spawn or only plan. The three LauncherBridge methods start from the same
// builder, so an unknown engine, an unresolved profile or a missing file stops each of them with
// the same error before a launcher is built. Where the request names a profile or an engine
// version, that choice wins over the stored defaults. The caller gets back the profile and version
// in effect along with the session or engine.
Result<launcher::Request> BuildLauncherReq(const Seams& s, const wads::Metadata& m, const Request& req) {
  const registry::Registry& reg = *s.registry;
  engines::Engine* eng = reg.Get(strs::ToLower(m.launch.engine));
  if (eng == nullptr) return Errorf("unknown engine %s in WAD metadata", m.launch.engine);
  auto cfg = config::Load(*s.fs, s.paths.ConfigFile());
  if (!cfg.ok()) return cfg.error();
  const std::string profileName = req.profile.empty() ? cfg->default_profile : req.profile;
  auto profile = profiles::Resolve(*s.fs, s.paths.ProfilesDir(), profileName);
  if (!profile.ok()) return profile.error();
  // The WAD's overrides go onto the resolved profile first, so the check below covers the merged
  // result that is launched, not just the player's own profile.
  profiles::Profile p = wads::ApplyOverrides(m, *profile);
  auto lookup = [&reg](const std::string& id) -> const engines::Runner* { return reg.Get(strs::ToLower(id)); };
  if (Error e = engines::overrides::Validate(lookup, reg.IDs(), p); !e.ok()) return e;

  launcher::Request r;
  r.engine = eng;
  const std::string dir = s.paths.WADDataDir(m.name);
  auto files = wads::SortFiles(dir, m.files);
  if (!files.ok()) {
    return Errorf("WAD %s: %w (fix its files with `gorvik wad edit %s`)", m.name, files.error(), m.name);
  }
  // A file gone from the catalog fails here, before anything is written or
  // started, and so a dry run fails as the real run would.
  for (const std::string& f : m.files) {
    // Stops at the first file that cannot be stat'ed, whatever the cause, and names its full path.
    if (const std::string path = sys::filepath::Join(dir, f); !s.fs->Stat(path).ok()) {
      // Got again from where it came, when that is known.
      const std::string again = m.source.url.empty()
                                    ? std::string("`gorvik wad fetch <input>`")
                                    : "`" + sys::shell::Command({"gorvik", "play", m.source.url}) + "`";
      return Errorf("WAD %s: file missing: %s (get it again with %s or fix its files with `%s`)", m.name, path, again,
                    sys::shell::Command({"gorvik", "wad", "edit", m.name}));
    }
  }
  r.pwads = std::move(files->pwads);
  r.dehs = std::move(files->dehs);
  r.extra_args = wads::LaunchArgs(eng->ID(), m.launch);
  // The request's raw arguments come after those built from the metadata, so the engine sees them
  // last.
  r.extra_args.insert(r.extra_args.end(), req.raw_args.begin(), req.raw_args.end());
  // First non-empty wins: the request's override, the metadata's version, then the current one in
  // the state. With no override, "2.0" in the metadata and "2.1" current, the result is "2.0" and
  // the state file is never read.
  r.version = !req.override_ver.empty() ? req.override_ver : m.launch.engine_version;
  if (r.version.empty()) {
    auto st = state::Load(*s.fs, s.paths.StateFile());
    if (!st.ok()) return st.error();
    // An engine with no state entry is no error here: the version stays empty and goes to the
    // launcher that way.
    if (auto it = st->engines.find(eng->ID()); it != st->engines.end()) r.version = it->second.current;
  }
  r.iwad_name = m.launch.iwad;
  auto bar = statusbar::ResolveFor(*cfg, m.launch.statusbar, r.iwad_name, eng->ID(), s.paths, *s.fs);
  if (!bar.ok()) return bar.error();
  // No status bar is a valid outcome and becomes an empty path; only a failed lookup stops the
  // build.
  r.status_bar_wad = bar->value_or("");
  r.profile = std::move(p);
  r.out = req.out;
  r.err = req.err;
  return r;
}

std::pair<LaunchInfo, Error> LauncherBridge::Launch(const sys::Context& ctx, const wads::Metadata& m,
                                                    const Request& req) {
  auto r = BuildLauncherReq(s_, m, req);
  if (!r.ok()) return {LaunchInfo{}, r.error()};
  // Filled before the launch, so a failed one still returns the profile and the requested version
  // beside its error.
  LaunchInfo info{{}, r->profile, r->version};
  auto [result, err] = launcher::BuildDefault(*s_.fs, s_.paths, *s_.exec).Launch(ctx, *r);
  // A linked binary upgraded under gorvik runs (and is recorded) as the
  // version it reports now.
  if (!result.version.empty()) info.engine_version = result.version;
  // Moved only after its version has been read above.
  info.session = std::move(result);
  return {std::move(info), err};
}

Result<std::pair<LaunchInfo, std::unique_ptr<launcher::Engine>>> LauncherBridge::Spawn(const sys::Context& ctx,
                                                                                       const wads::Metadata& m,
                                                                                       const Request& req) {
  auto r = BuildLauncherReq(s_, m, req);
  if (!r.ok()) return r.error();
  LaunchInfo info{{}, r->profile, r->version};
  auto engine = launcher::BuildDefault(*s_.fs, s_.paths, *s_.exec).Spawn(ctx, *r);
  if (!engine.ok()) return engine.error();
  // The plan's version replaces the requested one, which may be empty. It is read while this
  // function still owns the engine; the next line gives it to the caller.
  info.engine_version = (*engine)->GetPlan().version;
  return std::make_pair(std::move(info), std::move(*engine));
}

Error LauncherBridge::DryRun(const sys::Context& ctx, const wads::Metadata& m, const Request& req) {
  auto r = BuildLauncherReq(s_, m, req);
  if (!r.ok()) return r.error();
  auto plan = launcher::BuildDefault(*s_.fs, s_.paths, *s_.exec).DryRun(ctx, *r);
  if (!plan.ok()) return plan.error();
  // The plan is built even when it is not shown, so its errors still reach the caller. It prints
  // to the bridge's own stream, not the request's.
  if (req.show_plan && s_.out != nullptr) launcher::WriteDryRun(*s_.out, *s_.fs, *plan, req.full);
  return Error();
}

}  // namespace gorvik::play::wiring
