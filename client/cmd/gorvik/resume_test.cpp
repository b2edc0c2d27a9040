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
    driftAnswer want;
  };
  const Case cases[] = {
      {"y\n", true, false, driftAnswer::accept},        {" YES \n", true, false, driftAnswer::accept},
      {"n\n", true, false, driftAnswer::reject},        {"No\n", true, false, driftAnswer::reject},
      {"\n", true, false, driftAnswer::not_asked},      {"", true, false, driftAnswer::not_asked},
      {"maybe\n", true, false, driftAnswer::not_asked}, {"y\n", false, false, driftAnswer::not_asked},
      {"y\n", true, true, driftAnswer::not_asked},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out;
    prompt::IOPrompter p(in, out, c.tty);
    auto got = askDriftCLI(p, c.yes);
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
