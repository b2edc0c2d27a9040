/*
 * With yes given, returns a copy of the command-line confirmer set to auto_yes, held in the
 * caller's storage.
 */
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

download::Confirmer* ConfirmerFor(Deps& d, bool yes, download::CLIConfirmer& storage) {
  auto* cli = dynamic_cast<download::CLIConfirmer*>(d.confirm);
  if (!yes || cli == nullptr) return d.confirm;
  storage = *cli;
  storage.auto_yes = true;
  storage.prompter = nullptr;
  return &storage;
}

}  // namespace gorvik::cmd
