// The "iwad" commands (install lives in iwad_install.cpp).
#include "client/cmd/gorvik/commands.h"
#include "client/internal/iwads/iwads.h"

namespace gorvik::cmd {

void AddIWADActions(Actions& a, Deps& d) {
  a["iwad list"] = [&d](cli::Invocation& inv) {
    iwads::Manager m(*d.fs, d.paths);
    return iwads::WriteList(m, *inv.out);
  };
  a["iwad import"] = [&d](cli::Invocation& inv) {
    iwads::Manager m(*d.fs, d.paths);
    return iwads::WriteImport(m, inv.args[0], *inv.out);
  };
  a["iwad remove"] = [&d](cli::Invocation& inv) {
    iwads::Manager m(*d.fs, d.paths);
    return iwads::WriteRemove(m, inv.args[0], *inv.out);
  };
  AddIWADInstallActions(a, d);
}

}  // namespace gorvik::cmd
