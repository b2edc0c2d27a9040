#include "client/cmd/gorvik/sessiondiff.h"

#include <gtest/gtest.h>

#include <sstream>

namespace gorvik::cmd {
namespace {

using configdiff::Kind;

TEST(PrintSessionDiff, ModesAndWarning) {
  const std::vector<configdiff::Entry> diff = {
      {"added_key", "", "1", Kind::kAdded}, {"fov", "90", "100", Kind::kChanged}, {"old", "3", "", Kind::kRemoved}};
  const std::vector<configdiff::Entry> onlyAdded = {{"added_key", "", "1", Kind::kAdded}};
  const std::string warn = "gorvik: could not snapshot config for session diff: denied\n";
  struct Case {
    const char* name;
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
    PrintSessionDiff(out, c.result, c.suppress, c.full);
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace gorvik::cmd
