// The "profile" commands.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/repair.h"
#include "client/internal/engines/overrides/overrides.h"
#include "client/internal/profilemgr/profilemgr.h"
#include "client/internal/state/state.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

namespace {
engines::overrides::Lookup RunnerLookup(const registry::Registry& reg) {
  return [&reg](const std::string& id) -> const engines::Runner* { return reg.Get(strs::ToLower(id)); };
}
}  // namespace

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
  a["profile delete"] = [&d](cli::Invocation& inv) { return profilemgr::New(d.paths, *d.fs).Remove(inv.args[0]); };
  a["profile edit"] = [&d](cli::Invocation& inv) {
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
    if (auto st = state::Load(*d.fs, d.paths.StateFile()); st.ok()) {
      if (auto it = st->engines.find(eng->ID()); it != st->engines.end()) current = it->second.current;
    }
    auto files = eng->RenderConfigFor(*p, current);
    if (!files.ok()) return files.error();
    for (const auto& f : *files) *inv.out << Sprintf("=== %s ===\n%s\n", f.name, f.contents);
    return Error();
  };
}

}  // namespace gorvik::cmd
