/*
 * Reports what a finished engine run did to its settings. NoteNoEffectOnce first drops the ignored
 * settings the user has already been told of, using the state index as its memory;
 * PrintSessionDiff then writes what is left in the result. The order matters, since printing
 * consults no memory of its own.
 */
#include "client/cmd/gorvik/sessiondiff.h"

#include <ostream>

#include "client/internal/configdiff/text.h"
#include "client/internal/state/state.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

// Each installed version remembers one list and one profile, the latest. Runs with profiles A, B,
// A therefore name the settings all three times, while A, A names them once. A version that is not
// in the index has nowhere to remember them, so its list is kept on every run.
launcher::SessionResult NoteNoEffectOnce(sys::FS& fs, const std::string& state_file, launcher::SessionResult result,
                                         const std::string& profile) {
  if (result.ignored.empty() || result.engine.empty()) return result;
  bool said = false;
  Error err = state::Update(fs, state_file, [&](state::State& st) {
    bool changed = false;
    if (auto it = st.engines.find(result.engine); it != st.engines.end()) {
      for (state::EngineInstall& inst : it->second.versions) {
        if (inst.version != result.version) continue;
        // Compared before the two fields are overwritten below; afterwards they would always
        // match.
        said = inst.no_effect == result.ignored && inst.no_effect_profile == profile;
        changed = !said;
        inst.no_effect = result.ignored;
        inst.no_effect_profile = profile;
      }
    }
    // Nothing to save: the error only skips the write.
    return changed ? Error() : Error::New("unchanged");
  });
  err.IgnoreError();  // not remembered: it is said again next time
  if (said) result.ignored.clear();
  return result;
}

void PrintSessionDiff(std::ostream& out, const launcher::SessionResult& result, bool suppress, bool full,
                      std::string_view keep_hint) {
  if (!result.snapshot_warning.empty()) out << Sprintf("gorvik: %s\n", result.snapshot_warning);
  if (!result.ignored.empty()) {
    out << Sprintf("gorvik: no effect on this engine version (it does not know them): %s\n",
                   configdiff::Printable(strs::Join(result.ignored, ", ")));
  }
  if (suppress) return;
  std::vector<configdiff::Entry> shown;
  for (const configdiff::Entry& e : result.diff) {
    // By default an entry counts only if its value changed; full also lets added and removed ones
    // through.
    if (full || e.kind == configdiff::Kind::kChanged) shown.push_back(e);
  }
  // Filtering comes before the heading, so a diff of nothing but added settings prints no heading
  // and no hint.
  if (shown.empty()) return;
  out << "Changes during this session:\n";
  // A failed write to the console leaves nothing to report to.
  configdiff::Format(out, shown).IgnoreError();
  if (!keep_hint.empty()) out << keep_hint << "\n";
}

}  // namespace gorvik::cmd
