// The "clean" command.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddCleanActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
