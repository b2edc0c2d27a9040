#include "client/cmd/gorvik/sessiondiff.h"

#include <ostream>

#include "client/internal/configdiff/text.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

void PrintSessionDiff(std::ostream& out, const launcher::SessionResult& result, bool suppress, bool full) {
  if (!result.snapshot_warning.empty()) out << Sprintf("gorvik: %s\n", result.snapshot_warning);
  if (!result.ignored.empty()) {
    out << Sprintf("gorvik: no effect on this engine version (it does not know them): %s\n",
                   configdiff::Printable(strs::Join(result.ignored, ", ")));
  }
  if (suppress) return;
  std::vector<configdiff::Entry> shown;
  for (const configdiff::Entry& e : result.diff) {
    if (full || e.kind == configdiff::Kind::kChanged) shown.push_back(e);
  }
  if (shown.empty()) return;
  out << "Changes during this session:\n";
  // A failed write to the console leaves nothing to report to.
  configdiff::Format(out, shown).IgnoreError();
}

}  // namespace gorvik::cmd
