// The "reset" command.
#include <istream>
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/server.h"
#include "client/internal/resetflow/resetflow.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {
namespace {

// Reads one line of at most 64 KiB; false at end of input with nothing read.
bool ReadAnswer(std::istream& in, std::string* line) {
  line->clear();
  char c;
  bool any = false;
  while (in.get(c)) {
    // Set before the newline check, so a bare Enter counts as an answer (an empty one, which
    // cancels) and is told apart from the end of input.
    any = true;
    if (c == '\n') break;
    // Characters past 65,536 are dropped but still read, so the line is used up to its newline.
    if (line->size() < 64 * 1024) *line += c;
  }
  return any;
}

}  // namespace

void AddResetActions(Actions& a, Deps& d) {
  a["reset"] = [&d](cli::Invocation& inv) {
    const bool all = inv.Switch("all");
    std::ostream& out = *inv.out;
    out << "The following will be removed:\n";
    // Run below must get the same two flags as Plan, or the list shown is not what the player
    // confirms.
    for (const auto& t : resetflow::Plan(*d.fs, d.paths, all, all))
      out << Sprintf("  %-20s %-50s  %s\n", t.label, t.path, resetflow::HumanBytes(t.bytes));
    if (!all) out << "\nEngines and IWADs will be kept. Use --all to remove them too.\n";
    if (!inv.Switch("yes")) {
      out << "\nType 'yes' to confirm: " << std::flush;
      std::string answer;
      if (!ReadAnswer(*inv.in, &answer)) {
        return Errorf("reset: no input (nothing was removed; to confirm on the command line, run `%s`)",
                      all ? "gorvik reset --all -y" : "gorvik reset -y");
      }
      const std::string norm = strs::ToLower(strs::TrimSpace(answer));
      if (norm != "yes" && norm != "y") return Error::New("reset: cancelled");
    }
    // Files go before credentials: if Run fails, the command returns here and the credential store
    // is not reset.
    if (Error e = resetflow::Run(*d.fs, d.paths, all, all); !e.ok()) return e;
    // The saved server credentials and login token go too, wherever they live.
    if (Error e = CredStore(d).Reset(); !e.ok()) return Errorf("reset: %w", e);
    out << "Done.\n";
    return Error();
  };
}

}  // namespace gorvik::cmd
