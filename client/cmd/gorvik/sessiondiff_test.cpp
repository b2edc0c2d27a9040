/*
 * Pins the text of the session report and the memory behind its "no effect" line. The first test
 * runs a table of results through PrintSessionDiff and compares whole outputs, spacing included.
 * The second calls NoteNoEffectOnce repeatedly against one state file in an in-memory file system,
 * so each expectation depends on the calls before it and their order must be kept.
 */
#include "client/cmd/gorvik/sessiondiff.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client/internal/state/state.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::cmd {
namespace {

using configdiff::Kind;

TEST(PrintSessionDiff, ModesAndWarning) {
  // One entry of each kind, so a case shows by its output which kinds pass the filter. The name
  // column fits the entries shown: "fov" is followed by two spaces alone, but by eight beside the
  // nine letters of "added_key".
  const std::vector<configdiff::Entry> diff = {
      {"added_key", "", "1", Kind::kAdded}, {"fov", "90", "100", Kind::kChanged}, {"old", "3", "", Kind::kRemoved}};
  const std::vector<configdiff::Entry> onlyAdded = {{"added_key", "", "1", Kind::kAdded}};
  const std::string warn = "gorvik: could not snapshot config for session diff: denied\n";
  struct Case {
    const char* name;
    // Filled in the order diff, warning, ignored settings; engine and version stay unset, as
    // printing does not use them.
    launcher::SessionResult result;
    bool suppress, full;
    std::string want;
  } cases[] = {
      {"changed only", {diff, "", {}}, false, false, "Changes during this session:\n  fov  90 \u2192 100\n"},
      {"full",
       {diff, "", {}},
       false,
       true,
       "Changes during this session:\n  + added_key  1\n  fov        90 \u2192 100\n  - old        3\n"},
      {"suppressed", {diff, "", {}}, true, true, ""},
      {"nothing changed", {onlyAdded, "", {}}, false, false, ""},
      {"empty", {{}, "", {}}, false, true, ""},
      {"warning then diff",
       {diff, "could not snapshot config for session diff: denied", {}},
       false,
       false,
       warn + "Changes during this session:\n  fov  90 \u2192 100\n"},
      {"ignored settings are named even when the diff is suppressed",
       {diff, "", {"gameplay.pistol_start (dsda_always_pistol_start)", "gl_fade_mode"}},
       true,
       false,
       "gorvik: no effect on this engine version (it does not know them): gameplay.pistol_start "
       "(dsda_always_pistol_start), gl_fade_mode\n"},
      {"warning survives suppression",
       {diff, "could not snapshot config for session diff: denied", {}},
       true,
       false,
       warn},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    // No hint is passed, so the expected texts end with the last entry.
    PrintSessionDiff(out, c.result, c.suppress, c.full);
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
}

// Said once per engine version and profile: again only when the list or the
// profile changes; doctor reads what was said from the index.
TEST(NoteNoEffectOnce, SaysItOncePerVersionAndProfile) {
  sys::MemFS fs;
  const std::string stateFile = testsupport::HostPath("/data/state.json");
  state::State st = state::New();
  // Added first, and so found as versions[0] in the checks at the end.
  st.AddInstall("dsda-doom", {"0.25.6", "t", testsupport::HostPath("/data/engines/dsda-doom/0.25.6"), ""});
  st.AddInstall("dsda-doom", {"0.29.4", "t", testsupport::HostPath("/data/engines/dsda-doom/0.29.4"), ""});
  ASSERT_TRUE(state::Save(fs, stateFile, st).ok());
  launcher::SessionResult r;
  r.engine = "dsda-doom";
  r.version = "0.25.6";
  r.ignored = {"gameplay.pistol_start (dsda_always_pistol_start)"};
  // True when the settings would be printed. The result is passed on by value, so r keeps its full
  // list and every call starts from the same input.
  const auto said = [&](const launcher::SessionResult& in, const std::string& profile) {
    return !NoteNoEffectOnce(fs, stateFile, in, profile).ignored.empty();
  };
  EXPECT_TRUE(said(r, "default"));
  EXPECT_FALSE(said(r, "default"));
  EXPECT_FALSE(said(r, "default"));
  EXPECT_TRUE(said(r, "fast"));  // another profile
  EXPECT_FALSE(said(r, "fast"));
  launcher::SessionResult more = r;
  // From here the index remembers the two-item list with "fast" for 0.25.6.
  more.ignored.push_back("dsda_config_auto_save");
  EXPECT_TRUE(said(more, "fast"));  // the list changed
  launcher::SessionResult other = r;
  other.version = "0.29.4";
  EXPECT_TRUE(said(other, "fast"));  // another version
  // Still remembered, because the call for 0.29.4 wrote to that version's own entry and left the
  // one of 0.25.6 alone.
  EXPECT_FALSE(said(more, "fast"));
  auto back = state::Load(fs, stateFile);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->engines["dsda-doom"].versions[0].no_effect, more.ignored);
  EXPECT_EQ(back->engines["dsda-doom"].versions[0].no_effect_profile, "fast");
  // A result with nothing ignored changes nothing.
  launcher::SessionResult none = r;
  // The engine and version stay set, so it is the empty list alone that makes the call return
  // early.
  none.ignored.clear();
  EXPECT_TRUE(NoteNoEffectOnce(fs, stateFile, none, "x").ignored.empty());
  // Profile "x" was not stored: an empty list must not wipe what is remembered, or the next run
  // would repeat the message.
  EXPECT_EQ(state::Load(fs, stateFile)->engines["dsda-doom"].versions[0].no_effect_profile, "fast");
}

}  // namespace
}  // namespace gorvik::cmd
