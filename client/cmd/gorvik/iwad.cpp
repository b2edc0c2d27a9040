// The "iwad" commands.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddIWADActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
