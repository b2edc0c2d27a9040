// The "doctor" command.
#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

void AddDoctorActions(Actions&, Deps&) {}

}  // namespace gorvik::cmd
