/*
 * Runs AskDriftCLI over a table of typed answers and checks both the result and the exact text
 * printed, which must be empty when the console is not interactive or yes is set.
 */
#include "client/cmd/gorvik/resume.h"

#include <gtest/gtest.h>

#include <sstream>

namespace gorvik::cmd {
namespace {

TEST(AskDrift, OnlyAnExplicitAnswerCounts) {
  struct Case {
    std::string input;
    bool tty;
    bool yes;
    DriftAnswer want;
  };
  const Case cases[] = {
      {"y\n", true, false, DriftAnswer::accept},        {" YES \n", true, false, DriftAnswer::accept},
      {"n\n", true, false, DriftAnswer::reject},        {"No\n", true, false, DriftAnswer::reject},
      {"\n", true, false, DriftAnswer::not_asked},      {"", true, false, DriftAnswer::not_asked},
      {"maybe\n", true, false, DriftAnswer::not_asked}, {"y\n", false, false, DriftAnswer::not_asked},
      {"y\n", true, true, DriftAnswer::not_asked},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    prompt::IOPrompter p(in, out, c.tty);
    auto got = AskDriftCLI(p, c.yes);
    // Not being able to ask is an answer, not an error: the case with tty false must come back ok,
    // with not_asked, although "y" is waiting in the input.
    ASSERT_TRUE(got.ok()) << c.input;
    EXPECT_EQ(*got, c.want) << c.input;
    // End of input (Ctrl-D) ends the question's line.
    const std::string asked =
        std::string("Update this session to current settings? [y/N] ") + (c.input.empty() ? "\n" : "");
    EXPECT_EQ(out.str(), c.tty && !c.yes ? asked : "") << c.input;
  }
}

}  // namespace
}  // namespace gorvik::cmd
