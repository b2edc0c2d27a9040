// The "iwad install" command.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddIWADInstallActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
