// Engines and IWADs already on this system: offering them during init and
// mentioning them in doctor.
#pragma once

#include <ostream>

#include "client/cmd/gorvik/deps.h"
#include "client/internal/discover/discover.h"

namespace gorvik::cmd {

// What the system holds that gorvik does not yet (searched where
// discover::ForThisHost says).
Result<discover::Found> FindOnSystem(Deps& d);

// The command that sets one found thing up.
std::string LinkCommand(Deps& d, const discover::Engine& e);
std::string ImportCommand(const discover::IWAD& i);
// " (<game>)" for a recognised IWAD, else "".
std::string GameNote(const discover::IWAD& i);

// Lists what was found and sets it up: everything with yes, one question
// each on a console, and without a console only the list with the commands
// to run. A failure to set one up is reported and the rest go on.
Error OfferFound(Deps& d, const discover::Found& found, bool yes, std::ostream& out);

// Links an engine binary and prints "Linked <id>@<version> -> <binary>".
Error LinkEngine(Deps& d, const std::string& id, const std::string& binary, const std::string& version,
                 std::ostream& out);

}  // namespace gorvik::cmd
