#include "client/cmd/gorvik/sessiondiff.h"

#include <ostream>

#include "shared/base/format.h"

namespace gorvik::cmd {

void printSessionDiff(std::ostream& out, const launcher::SessionResult& result, bool suppress, bool full) {
  if (!result.SnapshotWarning.empty()) out << Sprintf("gorvik: %s\n", result.SnapshotWarning);
  if (suppress) return;
  std::vector<configdiff::Entry> shown;
  for (const configdiff::Entry& e : result.Diff) {
    if (full || e.Kind == configdiff::Kind::kChanged) shown.push_back(e);
  }
  if (shown.empty()) return;
  out << "Changes during this session:\n";
  // A failed write to the console leaves nothing to report to.
  configdiff::Format(out, shown).IgnoreError();
}

}  // namespace gorvik::cmd
