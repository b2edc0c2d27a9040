// The "config" commands.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/repair.h"
#include "client/internal/config/config.h"

namespace gorvik::cmd {

void AddConfigActions(Actions& a, Deps& d) {
  a["config get"] = [&d](cli::Invocation& inv) {
    auto cfg = LoadOwnConfig(d);
    if (!cfg.ok()) return cfg.error();
    *inv.out << cfg->Get(inv.args[0]) << "\n";
    return Error();
  };
  a["config set"] = [&d](cli::Invocation& inv) {
    // A damaged file is named with its repair; it is never written over.
    if (auto cfg = LoadOwnConfig(d); !cfg.ok()) return cfg.error();
    return config::Update(*d.fs, d.paths.ConfigFile(),
                          [&](config::Config& cfg) { return cfg.Set(inv.args[0], inv.args[1]); });
  };
}

}  // namespace gorvik::cmd
