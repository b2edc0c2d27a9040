// From WAD metadata (or a session's snapshot of it) to a launcher request.
#include "client/internal/config/config.h"
#include "client/internal/engines/overrides/overrides.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/state/state.h"
#include "client/internal/statusbar/statusbar.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wads/play/wiring/wiring.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::play::wiring {

namespace fp = sys::filepath;

namespace {

// The WAD's files under dir, sorted into PWADs and DeHackEd patches (.deh
// and .bex alike, in load order); anything else is not passed.
void sortFiles(const std::string& dir, const std::vector<std::string>& files, launcher::Request& r) {
  // Each list keeps the relative order of files, but a patch and a WAD lose their order towards
  // each other because they go into separate lists.
  for (const std::string& f : files) {
    const std::string path = fp::Join(dir, f);
    const std::string ext = wads::EntryExt(f);
    if (ext == ".deh" || ext == ".bex") {
      r.DEHs.push_back(path);
    } else if (ext == ".wad" || ext == ".pk3" || ext == ".pk7") {
      r.PWADs.push_back(path);
    }
  }
}

// "-complevel N" for DSDA-Doom, then the WAD's own extra arguments.
std::vector<std::string> launchArgs(const std::string& engine_id, const wads::LaunchSpec& l) {
  std::vector<std::string> args;
  // Tests whether a level is set, not its value, so level 0 is still passed as "-complevel 0".
  if (engine_id == "dsda-doom" && l.complevel) args.insert(args.end(), {"-complevel", std::to_string(*l.complevel)});
  args.insert(args.end(), l.extra_args.begin(), l.extra_args.end());
  return args;
}

}  // namespace

// Shared by Launch and Spawn, so both start from the same request. Nothing is started here: an
// unknown engine, unreadable config, profile or state, or a failed override check returns an error
// first.
Result<launcher::Request> buildLauncherReq(const Seams& s, const wads::Metadata& m, const Request& req) {
  const registry::Registry& reg = *s.registry;
  engines::Engine* eng = reg.Get(strs::ToLower(m.launch.engine));
  if (eng == nullptr) return Errorf("unknown engine %s in WAD metadata", m.launch.engine);
  auto cfg = config::Load(*s.fs, s.paths.ConfigFile());
  if (!cfg) return cfg.error();
  // A profile named in the request wins over the configured default.
  const std::string profileName = req.profile.empty() ? cfg->default_profile : req.profile;
  auto profile = profiles::Resolve(*s.fs, s.paths.ProfilesDir(), profileName);
  if (!profile) return profile.error();
  // The WAD's overrides go in before validation, so the check sees the merged profile that the
  // launcher will receive.
  profiles::Profile p = wads::ApplyOverrides(m, *profile);
  auto lookup = [&reg](const std::string& id) -> const engines::Runner* { return reg.Get(strs::ToLower(id)); };
  if (Error e = engines::overrides::Validate(lookup, reg.IDs(), p)) return e;

  launcher::Request r;
  r.Engine = eng;
  sortFiles(s.paths.WADDataDir(m.name), m.files, r);
  r.ExtraArgs = launchArgs(eng->ID(), m.launch);
  // The user's raw arguments come last: level 9, WAD argument "-fast" and raw "-nomusic" give
  // "-complevel 9 -fast -nomusic".
  r.ExtraArgs.insert(r.ExtraArgs.end(), req.raw_args.begin(), req.raw_args.end());
  // The request's version wins, then the WAD's. The state file is read only when both are empty,
  // and an engine without an entry there leaves the version empty without an error here.
  r.Version = !req.override_ver.empty() ? req.override_ver : m.launch.engine_version;
  if (r.Version.empty()) {
    auto st = state::Load(*s.fs, s.paths.StateFile());
    if (!st) return st.error();
    if (auto it = st->engines.find(eng->ID()); it != st->engines.end()) r.Version = it->second.current;
  }
  r.IWADName = m.launch.iwad;
  // Default maps are keyed exactly as the user typed them.
  auto defaultFor = [](const std::map<std::string, std::string>& defaults, const std::string& key) {
    auto it = defaults.find(key);
    return it == defaults.end() ? std::string() : it->second;
  };
  // The IWAD default is looked up by r.IWADName, so that field must be set before this call. A key
  // that is not found passes an empty string.
  auto bar =
      statusbar::Resolve(m.launch.statusbar, defaultFor(cfg->status_bar_by_iwad, r.IWADName),
                         defaultFor(cfg->status_bar_by_engine, eng->ID()), cfg->statusbar_default, s.paths, *s.fs);
  if (!bar) return bar.error();
  // A failed lookup has already returned above; having no status bar is a normal result and
  // becomes an empty path.
  r.StatusBarWAD = bar->value_or("");
  // The last use of p, which is moved from here on.
  r.Profile = std::move(p);
  r.Stdout = req.out;
  r.Stderr = req.err;
  return r;
}

// If the request cannot be built, the info is empty. If the launcher itself fails, the profile,
// version and session are still returned beside the error, so callers must check the error and not
// the info.
std::pair<LaunchInfo, Error> LauncherBridge::Launch(const sys::Context& ctx, const wads::Metadata& m,
                                                    const Request& req) {
  auto r = buildLauncherReq(s_, m, req);
  if (!r) return {LaunchInfo{}, r.error()};
  // Copies the profile and version out of the request; the session is filled in once the launcher
  // returns.
  LaunchInfo info{{}, r->Profile, r->Version};
  auto [result, err] = launcher::BuildDefault(*s_.fs, s_.paths, *s_.exec).Launch(ctx, *r);
  info.session = std::move(result);
  return {std::move(info), err};
}

// Unlike Launch, a failure returns the error alone, and on success the session in the info is left
// at its default, as the caller gets the engine object instead.
Result<std::pair<LaunchInfo, std::unique_ptr<launcher::Engine>>> LauncherBridge::Spawn(const sys::Context& ctx,
                                                                                       const wads::Metadata& m,
                                                                                       const Request& req) {
  auto r = buildLauncherReq(s_, m, req);
  if (!r) return r.error();
  LaunchInfo info{{}, r->Profile, r->Version};
  auto engine = launcher::BuildDefault(*s_.fs, s_.paths, *s_.exec).Spawn(ctx, *r);
  if (!engine) return engine.error();
  return std::make_pair(std::move(info), std::move(*engine));
}

}  // namespace gorvik::play::wiring
