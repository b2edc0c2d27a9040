// The "iwad" commands (install lives in iwad_install.cpp).
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/internal/iwads/iwads.h"
#include "client/internal/prompt/prompt.h"
#include "shared/base/format.h"

namespace gorvik::cmd {
namespace {

// One file imported; a second copy of a registered IWAD under another name
// is registered only when the player, asked at a console, says so.
Error ImportOne(Deps& d, iwads::Manager& m, const std::string& path, std::ostream& out) {
  auto entry = m.Import(path);
  if (!entry.ok() && entry.error().Is(iwads::kSameContents) && d.prompter && d.prompter->AssumeTTY()) {
    out << entry.error().message() << "\n";
    out.flush();
    auto yes = d.prompter->Confirm("Register it under its own name as well?", false);
    if (!yes.ok()) return yes.error();
    if (!*yes) return Error();
    entry = m.Import(path, {.allow_same_contents = true});
  }
  if (!entry.ok()) return entry.error();
  out << iwads::ImportedLine(*entry) << '\n';
  return Error();
}

}  // namespace

void AddIWADActions(Actions& a, Deps& d) {
  a["iwad list"] = [&d](cli::Invocation& inv) {
    iwads::Manager m(*d.fs, d.paths);
    return iwads::WriteList(m, *inv.out);
  };
  a["iwad import"] = [&d](cli::Invocation& inv) {
    iwads::Manager m(*d.fs, d.paths);
    if (m.IsFolder(inv.args[0])) return iwads::WriteImport(m, inv.args[0], *inv.out);
    return ImportOne(d, m, inv.args[0], *inv.out);
  };
  a["iwad remove"] = [&d](cli::Invocation& inv) {
    iwads::Manager m(*d.fs, d.paths);
    return iwads::WriteRemove(m, inv.args[0], *inv.out);
  };
  AddIWADInstallActions(a, d);
}

}  // namespace gorvik::cmd
