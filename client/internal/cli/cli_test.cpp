/*
 * Runs command lines through Execute against a small fixed command tree and checks the errors, the
 * parsed invocation and the printed text. Fixture builds the tree, with one recording handler
 * behind its leaf commands, and Run feeds it an argument list without the program name. A test
 * then reads the returned Error, the last Invocation, the output buffer or the pre-run counter.
 * The tree and the counter live as long as the fixture, so counts add up over the runs of one
 * test.
 */
#include "client/internal/cli/cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace gorvik::cli {
namespace {

struct Fixture {
  Command root{"gorvik", "Gorvik — test root"};
  Invocation last;
  int pre_runs = 0;
  std::ostringstream out, err;
  std::istringstream in;

  // The handler captures this and copies the invocation into last, so a test can inspect it after
  // Execute has returned. Add gives back a reference to the added command, which is how children
  // and flags are attached here.
  Fixture() {
    auto record = [this](Invocation& inv) {
      last = inv;
      return Error();
    };
    auto& engine = root.Add(std::make_unique<Command>("engine", "Manage engines"));
    engine.Add(std::make_unique<Command>("install <engine>[@version]", "Install an engine", Exactly(1), record));
    engine.Add(std::make_unique<Command>("list", "List", Any(), record));
    auto& launch =
        root.Add(std::make_unique<Command>("launch <engine> [-- <engine-args>...]", "Launch", AtLeast(1), record));
    // The third field tells a switch (true) from a flag that takes a value (false): --profile
    // consumes the next argument, --dry-run does not.
    launch.AddFlag({"profile", 0, false, "profile to apply", false, ""});
    launch.AddFlag({"dry-run", 0, true, "render only", false, ""});
    auto& reset = root.Add(std::make_unique<Command>("reset", "Reset", Any(), record));
    reset.AddFlag({"yes", 'y', true, "skip confirmation prompt", false, ""});
    root.Add(std::make_unique<Command>("resume [filter]", "Resume", AtMost(1), record));
    root.Add(std::make_unique<Command>("defaults", "Show", NoArgs(), record));
  }

  Error Run(std::vector<std::string> argv) {
    // Only out is emptied between runs, so output checks see the latest run alone; last keeps its
    // old value when a run never reaches the handler.
    out.str("");
    Settings s;
    s.version = "v1.2.3";
    s.pre_run = [this](Invocation&) {
      ++pre_runs;
      return Error();
    };
    s.in = &in;
    s.out = &out;
    s.err = &err;
    return Execute(root, argv, s);
  }
};

TEST(Execute, ArgumentRules) {
  Fixture f;
  struct Case {
    std::vector<std::string> argv;
    std::string error;
  } cases[] = {
      {{"engine", "install"}, "accepts 1 arg(s), received 0"},
      {{"engine", "install", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"launch"}, "requires at least 1 arg(s), only received 0"},
      {{"resume", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"defaults", "x"}, "unknown command \"x\" for \"gorvik defaults\""},
      {{"engine", "instal"}, "unknown command \"instal\" for \"gorvik engine\"\n\nDid you mean this?\n\tinstall"},
      {{"nope"}, "unknown command \"nope\" for \"gorvik\""},
      {{"launch", "--bogus", "x"}, "unknown flag: --bogus"},
      {{"launch", "x", "--profile"}, "flag needs an argument: --profile"},
      {{"reset", "-q"}, "unknown shorthand flag: 'q' in -q"},
  };
  // Messages are compared whole, including the suggestion that the near miss "instal" gets and
  // "nope" does not.
  for (const auto& c : cases) EXPECT_EQ(f.Run(c.argv).message(), c.error);
  EXPECT_EQ(f.pre_runs, 0);  // argument errors stop before the pre-run
}

TEST(Execute, FlagsAndDashPosition) {
  Fixture f;
  // A flag after the first positional argument is still parsed. The "--" itself is dropped and
  // what follows is kept as is, so the final --profile is plain text and not a flag lacking its
  // value.
  ASSERT_TRUE(f.Run({"launch", "--profile", "fast", "dsda-doom", "--dry-run", "--", "-warp", "1", "--profile"}).ok());
  EXPECT_EQ(f.last.args, (std::vector<std::string>{"dsda-doom", "-warp", "1", "--profile"}));
  // One argument, dsda-doom, stood before the "--"; a line without "--" gives -1, as checked
  // below.
  EXPECT_EQ(f.last.args_len_at_dash, 1);
  EXPECT_EQ(f.last.Text("profile"), "fast");
  EXPECT_TRUE(f.last.Switch("dry-run"));
  EXPECT_EQ(f.pre_runs, 1);

  ASSERT_TRUE(f.Run({"launch", "--profile=x", "gz", "--dry-run=false"}).ok());
  EXPECT_EQ(f.last.args_len_at_dash, -1);
  EXPECT_EQ(f.last.Text("profile"), "x");
  EXPECT_FALSE(f.last.Switch("dry-run"));
  ASSERT_TRUE(f.Run({"reset", "-y"}).ok());
  EXPECT_TRUE(f.last.Switch("yes"));
}

TEST(Execute, HelpVersionAndGroups) {
  Fixture f;
  ASSERT_TRUE(f.Run({"--version"}).ok());
  EXPECT_EQ(f.out.str(), "v1.2.3\n");
  ASSERT_TRUE(f.Run({"-v"}).ok());
  EXPECT_EQ(f.out.str(), "v1.2.3\n");
  ASSERT_TRUE(f.Run({"engine"}).ok());  // a group alone prints its help
  EXPECT_NE(f.out.str().find("Available Commands:\n  install"), std::string::npos) << f.out.str();
  ASSERT_TRUE(f.Run({"engine", "install", "--help"}).ok());
  EXPECT_NE(f.out.str().find("Usage:\n  gorvik engine install <engine>[@version] [flags]"), std::string::npos)
      << f.out.str();
  ASSERT_TRUE(f.Run({"help", "launch"}).ok());
  EXPECT_NE(f.out.str().find("--profile string   profile to apply"), std::string::npos) << f.out.str();
  // Version output, group help, --help and the help command all finish without the pre-run.
  EXPECT_EQ(f.pre_runs, 0);
  ASSERT_TRUE(f.Run({"completion", "bash"}).ok());
  EXPECT_NE(f.out.str().find("\"engine\") COMPREPLY=($(compgen -W \"install list"), std::string::npos);
}

}  // namespace
}  // namespace gorvik::cli
