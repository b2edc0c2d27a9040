// The "session" commands: list, show and delete recorded sessions.
#include <ostream>

#include "client/cmd/gorvik/columns.h"
#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/resume.h"
#include "client/internal/sessions/manager.h"
#include "shared/base/format.h"

namespace gorvik::cmd {
namespace {

sessions::Manager OpenSessionsMgr(Deps& d) { return sessions::Manager(*d.fs, d.paths.SessionsDir(), *d.clock); }

Error RunSessionLs(std::ostream& out, std::ostream& err, sessions::Manager& m) {
  auto l = m.List();
  if (!l.ok()) return l.error();
  // Damaged records are reported before the check for an empty list, so a directory holding
  // nothing but damaged files still names them. They go to err, which keeps the table on out free
  // of warnings.
  WarnDamaged(err, l->damaged);
  if (l->sessions.empty()) {
    out << "No sessions yet (run `gorvik play <wad>` to record one).\n";
    return Error();
  }
  Columns cols;
  cols.Write("ID\tWAD\tProfile\tEngine\tLast played\tPlays\n");
  for (const auto& s : l->sessions) {
    // Tabs separate the cells and must match the six of the heading; engine id and version share
    // one cell, joined by a space.
    cols.Write(Sprintf("%s\t%s\t%s\t%s %s\t%s\t%d\n", s.id, s.wad_name, s.profile_name.empty() ? "-" : s.profile_name,
                       s.engine_id, s.engine_version, sys::FormatLocal(s.last_played_at, "%Y-%m-%d %H:%M"),
                       s.play_count));
  }
  return cols.Flush(out);
}

Error RunSessionShow(std::ostream& out, sessions::Manager& m, const std::string& id) {
  auto s = m.Get(id);
  if (!s.ok()) return s.error();
  out << sessions::Encode(*s);
  // Output may still sit in the stream's buffer, so the flush comes before the test: without it a
  // failed write could go unnoticed and the command would report success.
  out.flush();
  if (!out) return Error::New("session show: write output: stream failed");
  return Error();
}

Error RunSessionRm(std::ostream& out, std::ostream& err, sessions::Manager& m, prompt::Prompter& p,
                   const std::string& id, bool yes) {
  // The id's form is checked first, so a malformed one is refused before any lookup, prompt or
  // deletion.
  if (Error e = sessions::CheckID(id); !e.ok()) return e;
  if (auto s = m.Get(id); !s.ok()) {
    // A missing session ends the command here, before the user is asked to confirm deleting
    // nothing.
    if (sys::IsNotExist(s.error())) return s.error();
    // A file that cannot be read or decoded can still be deleted.
    err << "gorvik: warning: " << s.error().message() << "\n";
  }
  if (!yes) {
    auto ok = p.Confirm(Sprintf("Delete session %s?", id), false);
    // With nobody to answer, the question is printed with the way to confirm it, and the command
    // still fails, so a script can't take this for a deletion. Other prompt errors are passed on
    // as they are.
    if (!ok.ok() && ok.error().Is(prompt::kErrNotInteractive)) {
      out << Sprintf("Delete session %s? Re-run with -y to confirm.\n", id);
      return Error::New("confirmation required");
    }
    if (!ok.ok()) return ok.error();
    if (!*ok) return Error::New("cancelled");
  }
  return m.Delete(id);
}

}  // namespace

void WarnDamaged(std::ostream& err, const std::vector<sessions::Damaged>& damaged) {
  for (const auto& bad : damaged) err << sessions::DamagedWarning(bad);
}

// The actions hold d by reference, so it must outlive the map. Each run opens its own manager.
void AddSessionActions(Actions& a, Deps& d) {
  a["session ls"] = [&d](cli::Invocation& inv) {
    auto m = OpenSessionsMgr(d);
    return RunSessionLs(*inv.out, *inv.err, m);
  };
  a["session show"] = [&d](cli::Invocation& inv) {
    auto m = OpenSessionsMgr(d);
    return RunSessionShow(*inv.out, m, inv.args[0]);
  };
  a["session rm"] = [&d](cli::Invocation& inv) {
    auto m = OpenSessionsMgr(d);
    return RunSessionRm(*inv.out, *inv.err, m, *d.prompter, inv.args[0], inv.Switch("yes"));
  };
}

}  // namespace gorvik::cmd
