// The command shell as a user meets it: exit status, stdout and stderr.
#include <gtest/gtest.h>

#include "tests/blackbox/gorvik_env.h"

namespace gorvik::blackbox {
namespace {

TEST(Shell, VersionFlagAndCommand) {
  Sandbox sb;
  auto flag = sb.Run({"--version"});
  EXPECT_EQ(flag.status, 0);
  EXPECT_EQ(flag.err, "");
  ASSERT_FALSE(flag.out.empty());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(flag.out.rfind("v", 0), 0u);
  // The first newline is also the last character, so the output is exactly one terminated line.
  EXPECT_EQ(flag.out.find('\n'), flag.out.size() - 1);
  auto cmd = sb.Run({"version"});
  EXPECT_EQ(cmd.status, 0);
  EXPECT_EQ(cmd.out, flag.out);
}

TEST(Shell, ErrorsGoToStderrWithStatusOne) {
  Sandbox sb;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"nosuch"}, "gorvik: unknown command \"nosuch\" for \"gorvik\"\n"},
      {{"version", "--bogus"}, "gorvik: unknown flag: --bogus\n"},
  };
  // An unknown command and an unknown flag on a known command must fail alike, with stdout left
  // empty for scripts that read it.
  for (const auto& c : cases) {
    auto r = sb.Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Shell, NoHomeFailsBeforeAnyCommand) {
  Sandbox sb;
  sb.env.erase("HOME");
  sb.env.erase("XDG_DATA_HOME");
  // version succeeds in the ordinary sandbox, so its failure here shows that the directories are
  // worked out before the command runs.
  auto r = sb.Run({"version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("gorvik: paths: cannot determine the per-user directories", 0), 0u) << r.err;
}

TEST(Shell, HelpAndCompletion) {
  Sandbox sb;
  auto help = sb.Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Gorvik — manage Doom source ports and configs\n", 0), 0u);
  auto comp = sb.Run({"completion", "bash"});
  EXPECT_EQ(comp.status, 0);
  EXPECT_NE(comp.out.find("complete -o default -F _gorvik_complete gorvik"), std::string::npos);
}

}  // namespace
}  // namespace gorvik::blackbox
