// The "clean" command.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/internal/sys/filepath.h"

namespace gorvik::cmd {

Error runClean(std::ostream& out, sys::FS& fs, const platform::Paths& paths) {
  for (const char* sub : {"downloads", "derived"}) {
    const std::string dir = sys::filepath::Join(paths.Cache, sub);
    if (Error e = fs.RemoveAll(dir)) return e;
    out << "Cleared " << dir << "\n";
  }
  return Error();
}

void AddCleanActions(Actions& a, Deps& d) {
  a["clean"] = [&d](cli::Invocation& inv) { return runClean(*inv.out, *d.fs, d.paths); };
}

}  // namespace gorvik::cmd
