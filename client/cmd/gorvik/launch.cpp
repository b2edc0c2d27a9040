// The "launch" command.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddLaunchActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
