// The "engine" commands.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddEngineActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
