/*
 * Checks the command table and the registered actions against each other: the real pair must give
 * no problems, and an altered map must give one line per mismatch.
 */
#include "client/cmd/gorvik/root.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gorvik::cmd {
namespace {

TEST(RootTable, EveryCommandRowHasItsActionAndEveryActionItsRow) {
  Deps d;
  EXPECT_EQ(TableProblems(AllActions(d)), std::vector<std::string>{});
}

TEST(RootTable, MismatchesAreNamed) {
  Deps d;
  Actions actions = AllActions(d);
  actions.erase("engine list");
  actions["engine frobnicate"] = cli::Action();
  actions["engine"] = cli::Action();
  std::vector<std::string> got = TableProblems(actions);
  // Sorted on both sides, so the order of the report is not pinned.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "action \"engine frobnicate\" has no command row",
                     "command \"engine list\" has no action",
                     "group \"engine\" has an action",
                 }));
}

}  // namespace
}  // namespace gorvik::cmd
