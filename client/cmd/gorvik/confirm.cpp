#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

download::Confirmer* ConfirmerFor(Deps& d, bool yes, download::CLIConfirmer& storage) {
  auto* cli = dynamic_cast<download::CLIConfirmer*>(d.confirm);
  if (!yes || cli == nullptr) return d.confirm;
  storage = *cli;
  storage.AutoYes = true;
  storage.Prompter = nullptr;
  return &storage;
}

}  // namespace gorvik::cmd
