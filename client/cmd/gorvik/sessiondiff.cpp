#include "client/cmd/gorvik/sessiondiff.h"

#include <ostream>

#include "client/internal/configdiff/text.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

void printSessionDiff(std::ostream& out, const launcher::SessionResult& result, bool suppress, bool full) {
  if (!result.SnapshotWarning.empty()) out << Sprintf("gorvik: %s\n", result.SnapshotWarning);
  if (!result.Ignored.empty()) {
    out << Sprintf("gorvik: no effect on this engine version (it does not know them): %s\n",
                   configdiff::Printable(strs::Join(result.Ignored, ", ")));
  }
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
