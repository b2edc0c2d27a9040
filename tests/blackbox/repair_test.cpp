// Damaged files through the binary: doctor names every damaged file gorvik
// owns with its repair, and a command stops on a damaged file it needs
// before it asks, downloads or launches anything.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/blackbox/launch_env.h"
#include "tests/support/fake_github.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;
using testsupport::WriteFileOrDie;

// A sandbox with DSDA-Doom (a stand-in script), DOOM2 and one cataloged
// WAD, "map"; release feeds go to a stand-in that counts its requests.
struct World {
  testsupport::FakeGitHub github;
  Sandbox sb;
  std::string engineDir = sb.Data() + "/engines/dsda-doom/0.29.0";

  World() {
    github.Start();
    sb.env["GORVIK_GITHUB_API"] = github.API();
    EXPECT_EQ(sb.Run({"init"}).status, 0);
    WriteExecutable(engineDir + "/dsda-doom", kArgsEngine);
    WriteFileOrDie(sb.Data() + "/iwads/doom2.wad", kNoLumpsIWAD);
    WriteDsdaState(
        sb, engineDir, "0.29.0",
        "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");
    WriteFileOrDie(sb.Root() + "/map.wad", TinyPWAD({"MAP01"}));
    Run({"play", sb.Root() + "/map.wad", "-y", "--dry-run"});
  }
  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0) {
    return RunExpecting(sb, args, want);
  }
  bool EngineStarted() const { return fs::exists(engineDir + "/args.txt"); }
};

TEST(Doctor, NamesEveryDamagedFileWithItsRepair) {
  World w;
  auto healthy = w.Run({"doctor"});
  EXPECT_TRUE(Contains(healthy.out, "ok   config.toml\nok   state.json\n")) << healthy.out;
  EXPECT_TRUE(Contains(healthy.out, "ok   wad map")) << healthy.out;
  EXPECT_TRUE(Contains(healthy.out, "ok   profile default\n")) << healthy.out;

  // A status-bar default whose stored file became text, an empty WAD
  // record, a broken profile and a broken session.
  WriteFileOrDie(w.sb.Root() + "/bar.wad", TinyPWAD({"STBAR"}));
  w.Run({"wad", "statusbar", "set-default", w.sb.Root() + "/bar.wad"});
  WriteFileOrDie(w.sb.Data() + "/statusbars/bar.wad", "not a wad\n");
  WriteFileOrDie(w.sb.Config() + "/wads/map.toml", "");
  WriteFileOrDie(w.sb.Config() + "/profiles/broken.toml", "name = [\n");
  WriteFileOrDie(w.sb.Config() + "/sessions/s1.toml", "id = \n");
  auto r = w.Run({"doctor"}, 1);
  const std::string wanted[] = {
      "FAIL wad map: wads.Load " + w.sb.Config() +
          "/wads/map.toml: the record has no \"name\" (the file is empty or damaged); to repair it, fix the record "
          "with `gorvik wad edit map`, or remove it with `gorvik wad remove map` and play the WAD again\n",
      "FAIL profile broken: profiles.Load " + w.sb.Config() + "/profiles/broken.toml: ",
      "; to repair it, fix it with `gorvik profile edit broken`, or delete it with `gorvik profile delete broken`\n",
      "ok   profile default\n",
      "FAIL session s1: ",
      "; to repair it, fix the file or remove it with `gorvik session rm -y s1`\n",
      "FAIL status bar default: status bar \"bar.wad\" is not a WAD, PK3 or PK7 file",
      "to repair it, set another with `gorvik wad statusbar set-default <file>` or clear it with `gorvik wad "
      "statusbar clear-default`\n",
  };
  for (const std::string& line : wanted) EXPECT_TRUE(Contains(r.out, line)) << line << "\n---\n" << r.out;
  EXPECT_EQ(r.err, "gorvik: doctor: 4 problem(s) found\n");

  // Each repair it names works.
  w.Run({"wad", "remove", "map"});
  w.Run({"profile", "delete", "broken"});
  w.Run({"session", "rm", "-y", "s1"});
  w.Run({"wad", "statusbar", "clear-default"});
  r = w.Run({"doctor"});
  EXPECT_FALSE(Contains(r.out, "FAIL")) << r.out;

  // config.toml and state.json, each named with its repair; the files are
  // left as they are.
  WriteFileOrDie(w.sb.Config() + "/config.toml", "default_profile = [\n");
  WriteFileOrDie(w.sb.Data() + "/state.json", "{\"schema_version\": 2, \"engi");
  r = w.Run({"doctor"}, 1);
  EXPECT_TRUE(Contains(r.out, "FAIL config.toml: config.Load " + w.sb.Config() + "/config.toml: ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "; to repair it, correct " + w.sb.Config() +
                                  "/config.toml in a text editor, or delete it to go back to the default settings\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "FAIL state.json: state.Load " + w.sb.Data() + "/state.json: ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "; to repair it, correct " + w.sb.Data() +
                                  "/state.json in a text editor, or delete it and set engines and IWADs up again "
                                  "(`gorvik init` offers those it finds)\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "ok   profile default\n")) << "the other files are still checked\n" << r.out;
  EXPECT_EQ(testsupport::ReadFileOrEmpty(w.sb.Config() + "/config.toml"), "default_profile = [\n");
}

TEST(Damage, ReportedBeforeAnyWorkNamingTheFileAndItsRepair) {
  World w;
  // A damaged config.toml: named, not taken for a WAD without an engine.
  WriteFileOrDie(w.sb.Config() + "/config.toml", "default_engines = [\"dsda-doom\"\n");
  auto r = w.Run({"play", "map", "-y"}, 1);
  EXPECT_EQ(r.err.rfind("gorvik: config.Load " + w.sb.Config() + "/config.toml: ", 0), 0u) << r.err;
  EXPECT_TRUE(Contains(r.err, "to repair it, correct")) << r.err;
  EXPECT_FALSE(Contains(r.err, "has no engine set")) << r.err;
  EXPECT_FALSE(w.EngineStarted());
  fs::remove(w.sb.Config() + "/config.toml");

  // A truncated state.json: named before Freedoom (or anything) is fetched.
  const std::string state = testsupport::ReadFileOrEmpty(w.sb.Data() + "/state.json");
  WriteFileOrDie(w.sb.Data() + "/state.json", state.substr(0, state.size() / 2));
  WriteFileOrDie(w.sb.Root() + "/new.wad", TinyPWAD({"MAP02"}));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"play", w.sb.Root() + "/new.wad", "-y"},
                                               {"play", "map", "-y"},
                                               {"wad", "fetch", w.sb.Root() + "/new.wad", "-y"}}) {
    r = w.Run(args, 1);
    EXPECT_EQ(r.err.rfind("gorvik: state.Load " + w.sb.Data() + "/state.json: ", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, "to repair it, correct " + w.sb.Data() + "/state.json")) << r.err;
    EXPECT_EQ(r.out, "") << args[1];
  }
  EXPECT_EQ(w.github.FeedRequests(), 0);
  EXPECT_FALSE(fs::exists(w.sb.Config() + "/wads/new.toml"));
  WriteFileOrDie(w.sb.Data() + "/state.json", state);

  // A damaged profile, before the launch.
  WriteFileOrDie(w.sb.Config() + "/profiles/broken.toml", "[video\n");
  r = w.Run({"play", "map", "-y", "--profile", "broken"}, 1);
  EXPECT_TRUE(Contains(r.err, "profiles.Load " + w.sb.Config() + "/profiles/broken.toml")) << r.err;
  EXPECT_TRUE(Contains(r.err, "`gorvik profile edit broken`")) << r.err;
  EXPECT_FALSE(w.EngineStarted());

  // An empty WAD record is damage, not a WAD with an empty name; wad remove
  // clears it.
  WriteFileOrDie(w.sb.Config() + "/wads/map.toml", "");
  r = w.Run({"play", "map", "-y"}, 1);
  EXPECT_EQ(r.err, "gorvik: wads.Load " + w.sb.Config() +
                       "/wads/map.toml: the record has no \"name\" (the file is empty or damaged); to repair it, fix "
                       "the record with `gorvik wad edit map`, or remove it with `gorvik wad remove map` and play the "
                       "WAD again\n");
  EXPECT_FALSE(w.EngineStarted());
  w.Run({"wad", "remove", "map"});
  EXPECT_EQ(w.Run({"wad", "list"}).out, "(no WADs cataloged; try `gorvik play <name>`)\n");
}

// The wiki is asked only when nothing matched: a malformed wiki address
// stops no play of a cataloged WAD.
TEST(Damage, MalformedWikiAddressStopsNoPlayThatNeedsNoWiki) {
  World w;
  w.sb.env["GORVIK_DOOMWIKI"] = "doomwiki.org";
  w.sb.env["GORVIK_DOOMWORLD"] = "ftp://forum.example";
  auto r = w.Run({"play", "map", "-y"});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(w.EngineStarted());
}

}  // namespace
}  // namespace gorvik::blackbox
