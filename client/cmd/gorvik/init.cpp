// The "init" command.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/found.h"
#include "client/internal/initflow/initflow.h"

namespace gorvik::cmd {

void AddInitActions(Actions& a, Deps& d) {
  a["init"] = [&d](cli::Invocation& inv) {
    // Runs before anything is printed or searched, so a failure leaves only its error.
    if (Error e = initflow::Run(*d.fs, d.paths); !e.ok()) return e;
    std::ostream& out = *inv.out;
    out << "Gorvik initialised.\n";
    out << "Data:   "
        << " " << d.paths.data << "\n";
    out << "Config: "
        << " " << d.paths.config << "\n";
    out << "Default profile: " << d.paths.ProfileFile("default") << "\n";
    out << "Next: copy your IWADs in with `gorvik iwad import <path>` and `gorvik engine install dsda-doom`.\n";
    // Initialisation is complete and reported by now, but an error from the search still becomes
    // the command's result.
    auto found = FindOnSystem(d);
    if (!found.ok()) return found.error();
    // The yes switch is what makes the `gorvik init -y` hint printed by OfferFound work.
    return OfferFound(d, *found, inv.Switch("yes"), out);
  };
}

}  // namespace gorvik::cmd
