// The "config" commands.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddConfigActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
