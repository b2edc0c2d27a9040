// The "wad statusbar" commands: a WAD's own status bar and the layered
// defaults in config.toml.
#include <algorithm>
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/repair.h"
#include "client/internal/config/config.h"
#include "client/internal/statusbar/statusbar.h"
#include "client/internal/wads/metadata.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

namespace {

// Sets the "statusbar" of the WAD the user named to value (the record is
// reloaded and saved under its directory's lock); the WAD's name as its
// record gives it.
Result<std::string> SetWADStatusBar(Deps& d, const std::string& file, const std::string& value) {
  std::string name;
  Error e = wads::Update(*d.fs, file, [&](wads::Metadata& m) {
    m.launch.statusbar = value;
    name = m.name;
    return Error();
  });
  if (!e.ok()) return e;
  return name;
}

Error RunSet(Deps& d, cli::Invocation& inv) {
  const std::string& wad = inv.args[0];
  if (statusbar::IsNone(inv.args[1])) {
    return Errorf("%q is reserved; use \"gorvik wad statusbar none %s\" to suppress defaults", statusbar::kNone, wad);
  }
  auto file = FindWADFile(d, wad);
  if (!file.ok()) return file.error();
  // A record that cannot be read stops the command before anything is
  // imported.
  if (auto m = wads::Load(*d.fs, *file); !m.ok()) return m.error();
  auto stored = statusbar::ImportFile(*d.fs, d.paths, inv.args[1]);
  if (!stored.ok()) return stored.error();
  auto name = SetWADStatusBar(d, *file, *stored);
  if (!name.ok()) return name.error();
  *inv.out << Sprintf("Status bar for %s set to %s\n", *name, *stored);
  return Error();
}

Error RunNone(Deps& d, cli::Invocation& inv) {
  auto file = FindWADFile(d, inv.args[0]);
  if (!file.ok()) return file.error();
  auto name = SetWADStatusBar(d, *file, statusbar::kNone);
  if (!name.ok()) return name.error();
  *inv.out << Sprintf("Status bar set to None (defaults suppressed) for %s\n", *name);
  return Error();
}

Error RunClear(Deps& d, cli::Invocation& inv) {
  auto file = FindWADFile(d, inv.args[0]);
  if (!file.ok()) return file.error();
  auto name = SetWADStatusBar(d, *file, "");
  if (!name.ok()) return name.error();
  *inv.out << Sprintf("Status bar cleared for %s\n", *name);
  return Error();
}

// The WAD's own choice, else the global default; the IWAD and engine
// defaults depend on the launch and are not shown here.
Error RunShow(Deps& d, cli::Invocation& inv) {
  auto file = FindWADFile(d, inv.args[0]);
  if (!file.ok()) return file.error();
  auto m = wads::Load(*d.fs, *file);
  if (!m.ok()) return m.error();
  const std::string& own = m->launch.statusbar;
  if (statusbar::IsNone(own)) {
    *inv.out << "None (defaults suppressed)\n";
  } else if (!own.empty()) {
    *inv.out << Sprintf("%s (per-WAD)\n", own);
  } else {
    auto cfg = LoadOwnConfig(d);
    if (!cfg.ok()) return cfg.error();
    *inv.out << (cfg->statusbar_default.empty() ? std::string("(none)")
                                                : Sprintf("%s (global default)", cfg->statusbar_default))
             << "\n";
  }
  return Error();
}

// The default that --iwad (first) or --engine scope, else the global one,
// set to file ("" clears it).
void SetDefault(config::Config& cfg, const cli::Invocation& inv, const std::string& file) {
  if (const std::string& iwad = inv.Text("iwad"); !iwad.empty()) {
    cfg.SetStatusBarForIWAD(iwad, file);
  } else if (const std::string& engine = inv.Text("engine"); !engine.empty()) {
    cfg.SetStatusBarForEngine(engine, file);
  } else {
    cfg.statusbar_default = file;
  }
}

Error RunSetDefault(Deps& d, cli::Invocation& inv) {
  // A damaged config.toml stops the command before anything is imported.
  if (auto cfg = LoadOwnConfig(d); !cfg.ok()) return cfg.error();
  auto stored = statusbar::ImportFile(*d.fs, d.paths, inv.args[0]);
  if (!stored.ok()) return stored.error();
  if (Error e = config::Update(*d.fs, d.paths.ConfigFile(),
                               [&](config::Config& cfg) {
                                 SetDefault(cfg, inv, *stored);
                                 return Error();
                               });
      !e.ok()) {
    return e;
  }
  *inv.out << Sprintf("Default status bar set to %s\n", *stored);
  // Launches look engine defaults up by engine id, so one stored under any
  // other text would never apply.
  const std::string& engine = inv.Text("engine");
  if (inv.Text("iwad").empty() && !engine.empty() && d.registry) {
    const std::vector<std::string> ids = d.registry->IDs();
    if (std::find(ids.begin(), ids.end(), engine) == ids.end()) {
      *inv.err << Sprintf("gorvik: warning: %q is not an engine id (%s); this default applies to no launch\n", engine,
                          strs::Join(ids, ", "));
    }
  }
  return Error();
}

Error RunClearDefault(Deps& d, cli::Invocation& inv) {
  if (Error e = config::Update(*d.fs, d.paths.ConfigFile(),
                               [&](config::Config& cfg) {
                                 SetDefault(cfg, inv, "");
                                 return Error();
                               });
      !e.ok()) {
    return e;
  }
  *inv.out << "Default status bar cleared\n";
  return Error();
}

Error RunDefaults(Deps& d, cli::Invocation& inv) {
  auto cfg = LoadOwnConfig(d);
  if (!cfg.ok()) return cfg.error();
  *inv.out << Sprintf("global: %s\n", cfg->statusbar_default.empty() ? "(none)" : cfg->statusbar_default);
  for (const auto& [iwad, file] : cfg->status_bar_by_iwad) *inv.out << Sprintf("iwad %s: %s\n", iwad, file);
  for (const auto& [engine, file] : cfg->status_bar_by_engine) *inv.out << Sprintf("engine %s: %s\n", engine, file);
  return Error();
}

}  // namespace

void AddStatusBarActions(Actions& a, Deps& d) {
  a["wad statusbar set"] = [&d](cli::Invocation& inv) { return RunSet(d, inv); };
  a["wad statusbar none"] = [&d](cli::Invocation& inv) { return RunNone(d, inv); };
  a["wad statusbar clear"] = [&d](cli::Invocation& inv) { return RunClear(d, inv); };
  a["wad statusbar show"] = [&d](cli::Invocation& inv) { return RunShow(d, inv); };
  a["wad statusbar set-default"] = [&d](cli::Invocation& inv) { return RunSetDefault(d, inv); };
  a["wad statusbar clear-default"] = [&d](cli::Invocation& inv) { return RunClearDefault(d, inv); };
  a["wad statusbar defaults"] = [&d](cli::Invocation& inv) { return RunDefaults(d, inv); };
}

}  // namespace gorvik::cmd
