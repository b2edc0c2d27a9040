// The "profile" commands.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddProfileActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
