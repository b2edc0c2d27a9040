// The "clean" command.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/doctor.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/resetflow/resetflow.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

Error runClean(std::ostream& out, sys::FS& fs, const platform::Paths& paths) {
  for (const char* sub : {"downloads", "derived"}) {
    const std::string dir = sys::filepath::Join(paths.Cache, sub);
    if (Error e = fs.RemoveAll(dir); !e.ok()) return e;
    out << "Cleared " << dir << "\n";
  }
  // What killed commands left behind; a running command's files stay.
  int count = 0;
  std::int64_t bytes = 0;
  for (const auto& dir : tempDirs(paths)) {
    for (const auto& t : fsutil::StaleTemps(fs, dir)) {
      if (!fs.Remove(t.path).ok()) continue;
      ++count;
      bytes += t.size;
    }
  }
  if (count > 0) {
    out << Sprintf("Removed %d temporary file(s) left by interrupted commands (%s)\n", count,
                   resetflow::HumanBytes(bytes));
  }
  return Error();
}

void AddCleanActions(Actions& a, Deps& d) {
  a["clean"] = [&d](cli::Invocation& inv) { return runClean(*inv.out, *d.fs, d.paths); };
}

}  // namespace gorvik::cmd
