// The "reset" command.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddResetActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
