// The "engine link" command: an engine binary installed elsewhere becomes an
// installed version.
#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/found.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/ospath.h"
#include "shared/base/format.h"

namespace gorvik::cmd {
namespace {

// The absolute path of the binary an argument names: a path as given
// (relative to the working directory), or a bare command name looked up in
// the directories engines are searched in, as a shell would.
Result<std::string> BinaryPath(Deps& d, const std::string& arg) {
  if (sys::filepath::IsPlainName(arg)) {
    for (const std::string& dir : discover::ForThisHost(*d.env, *d.fs).engine_dirs) {
      const std::string candidate = sys::filepath::Join(dir, arg);
      if (auto info = d.fs->Stat(candidate); info.ok() && !info->is_dir) return candidate;
    }
  }
  // The record keeps an absolute path: the binary must be found again from
  // any working directory.
  auto abs = sys::AbsPath(arg);
  if (!abs.ok()) return Errorf("engine link: %w", abs.error());
  return abs;
}

}  // namespace

void AddEngineLinkActions(Actions& a, Deps& d) {
  a["engine link"] = [&d](cli::Invocation& inv) -> Error {
    auto binary = BinaryPath(d, inv.args[1]);
    if (!binary.ok()) return binary.error();
    return LinkEngine(d, inv.args[0], *binary, inv.Text("version"), *inv.out);
  };
}

}  // namespace gorvik::cmd
