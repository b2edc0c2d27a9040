// The "clean" command.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/doctor.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/resetflow/resetflow.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wads/inspect/gather.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

Error RunClean(std::ostream& out, sys::FS& fs, const platform::Paths& paths) {
  for (const char* sub : {"downloads", "derived"}) {
    const std::string dir = sys::filepath::Join(paths.cache, sub);
    if (Error e = fs.RemoveAll(dir); !e.ok()) return e;
    out << "Cleared " << dir << "\n";
  }
  // What killed commands left behind; a running command's files stay.
  const Leftovers left = FindLeftovers(fs, paths, inspect::SystemTempDir());
  int count = 0, folders = 0;
  std::int64_t bytes = 0;
  for (const auto& t : left.files) {
    if (!fs.Remove(t.path).ok()) continue;
    ++count;
    bytes += t.size;
  }
  for (const auto& t : left.dirs) {
    if (!fs.RemoveAll(t.path).ok()) continue;
    ++folders;
    bytes += t.size;
  }
  int copies = 0;
  std::int64_t copyBytes = 0;
  for (const auto& t : left.config_copies) {
    if (!fs.Remove(t.path).ok()) continue;
    ++copies;
    copyBytes += t.size;
  }
  if (copies > 0) {
    out << Sprintf("Removed %d %s of engine configuration files that are gone (%s)\n", copies,
                   copies == 1 ? "copy" : "copies", resetflow::HumanBytes(copyBytes));
  }
  if (count > 0 || folders > 0) {
    out << (folders == 0 ? Sprintf("Removed %d temporary file(s) left by interrupted commands (%s)\n", count,
                                   resetflow::HumanBytes(bytes))
                         : Sprintf("Removed %d temporary file(s) and %d folder(s) left by interrupted commands (%s)\n",
                                   count, folders, resetflow::HumanBytes(bytes)));
  }
  return Error();
}

void AddCleanActions(Actions& a, Deps& d) {
  a["clean"] = [&d](cli::Invocation& inv) { return RunClean(*inv.out, *d.fs, d.paths); };
}

}  // namespace gorvik::cmd
