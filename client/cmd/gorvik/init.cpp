// The "init" command.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddInitActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
