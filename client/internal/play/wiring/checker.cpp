// Engine and IWAD availability over the state index and the configuration,
// and installing what is missing.
#include "client/internal/config/config.h"
#include "client/internal/installer/installer.h"
#include "client/internal/iwads/freedoom/freedoom.h"
#include "client/internal/iwads/iwads.h"
#include "client/internal/play/wiring/wiring.h"
#include "client/internal/state/state.h"
#include "client/internal/upstream/upstream.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::play::wiring {

namespace {
// Stands in wherever s_.confirm is null. Being a function-local static, it is built on first use
// and lives to the end of the program, so the reference passed to an installer never dangles.
download::AutoApprove& Silent() {
  static download::AutoApprove a;
  return a;
}
}  // namespace

// The state index is loaded afresh on each call, so an install made through this object a moment
// ago is seen without any cache to refresh. An index that cannot be loaded counts as "not
// installed" rather than as an error.
bool EngineChecker::EngineInstalled(const std::string& id) {
  auto st = state::Load(*s_.fs, s_.paths.StateFile());
  if (!st.ok()) return false;
  auto it = st->engines.find(strs::ToLower(id));
  // An engine may have an entry and yet no current version, and then it does not count as
  // installed.
  return it != st->engines.end() && !it->second.current.empty();
}

std::vector<std::string> EngineChecker::EnginePriority() {
  auto cfg = config::Load(*s_.fs, s_.paths.ConfigFile());
  // An unreadable configuration gives an empty list, the same answer as one that names no engines.
  if (!cfg.ok()) return {};
  return cfg->default_engines;
}

bool EngineChecker::IWADRegistered(const std::string& name) {
  auto st = state::Load(*s_.fs, s_.paths.StateFile());
  return st.ok() && st->FindIWAD(name).has_value();
}

bool EngineChecker::KnownEngine(const std::string& id) { return s_.registry->Get(id) != nullptr; }

Error EngineChecker::RunsUDMF(const std::string& id, const std::string& version, const std::string& ns) {
  // The cast gives null both for an id the registry does not have and for an engine without
  // MapSupport, so neither is refused here.
  const auto* maps = dynamic_cast<const engines::MapSupport*>(s_.registry->Get(strs::ToLower(id)));
  if (maps == nullptr) return Error();
  std::string v = version;
  // A version given by the caller wins; otherwise the current one from the state index is checked.
  // An index that fails to load leaves v empty and so ends in the same answer as an engine not yet
  // installed.
  if (v.empty()) {
    auto st = state::Load(*s_.fs, s_.paths.StateFile());
    if (st.ok()) {
      if (auto it = st->engines.find(strs::ToLower(id)); it != st->engines.end()) v = it->second.current;
    }
  }
  // Not installed yet: the latest release, which the flow then installs,
  // is taken to run what any version runs.
  if (v.empty()) return Error();
  return maps->CheckUDMF(ns, v);
}

bool EngineChecker::EngineVersionInstalled(const std::string& id, const std::string& version) {
  auto st = state::Load(*s_.fs, s_.paths.StateFile());
  if (!st.ok()) return false;
  auto it = st->engines.find(strs::ToLower(id));
  if (it == st->engines.end()) return false;
  for (const auto& v : it->second.versions) {
    // A version listed without a path is passed over, so a match needs both the exact version text
    // and a recorded place on disk.
    if (v.version == version && !v.path.empty()) return true;
  }
  return false;
}

Error EngineChecker::InstallEngine(const sys::Context& ctx, const std::string& id) {
  return InstallEngineVersion(ctx, id, "");
}

Error EngineChecker::InstallEngineVersion(const sys::Context& ctx, const std::string& id, const std::string& version) {
  engines::Engine* eng = s_.registry->Get(strs::ToLower(id));
  if (eng == nullptr) return Errorf("unknown engine %s", id);
  installer::Installer inst = installer::New(s_.paths, {installer::WithFS(*s_.fs), installer::WithClock(*s_.clock),
                                                        installer::WithConfirmer(s_.confirm ? *s_.confirm : Silent())});
  auto got = inst.Install(ctx, *eng, version, platform::Detect());
  return got.ok() ? Error() : got.error();
}

Error EngineChecker::InstallFreedoom(const sys::Context& ctx) {
  // The addresses are read at install time, and a failure to load them returns before the manager
  // is built or anything is fetched.
  auto addrs = upstream::Load(*s_.env);
  if (!addrs.ok()) return addrs.error();
  iwads::Manager mgr(*s_.fs, s_.paths);
  auto got = iwads::freedoom::Install(ctx, *s_.http, s_.confirm ? *s_.confirm : Silent(), mgr, *s_.fs,
                                      s_.paths.DownloadsDir(), {.github_api = addrs->github_api, .temp_dir = ""});
  return got.ok() ? Error() : got.error();
}

std::pair<std::string, bool> EngineChecker::ResolveIWAD(const std::string& name) {
  auto st = state::Load(*s_.fs, s_.paths.StateFile());
  if (!st.ok()) return {name, false};
  if (st->FindIWAD(name)) return {name, true};
  if (const std::string standIn = StandIn(name); !standIn.empty() && st->FindIWAD(standIn)) return {standIn, true};
  return {name, false};
}

}  // namespace gorvik::play::wiring
