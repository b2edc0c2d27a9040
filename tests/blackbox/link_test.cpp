// engine link and init's discovery through the binary, with scripts standing
// in for engine binaries installed outside gorvik.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/blackbox/launch_env.h"
#include "tests/support/gamewad.h"
#include "tests/support/terminal_program.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;

// Answers "-v" the way DSDA-Doom does.
constexpr const char* kDsda = "#!/bin/sh\n[ \"$1\" = -v ] && echo 'dsda-doom v0.29.0 (https://example.org/)'\nexit 0\n";
// Refuses "-v" as an unknown option.
constexpr const char* kRefusing = "#!/bin/sh\necho 'unknown option' >&2\nexit 255\n";

const std::string kIWAD = testsupport::Doom2LikeIWAD();
// Another game's file: not the same bytes as kIWAD (a copy would be refused).
const std::string kTNT = testsupport::GameWAD({"PLAYPAL", "STBAR", "MAP01", "MAP02"});

class Link : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sb_.Run({"init"}).status, 0); }
  // DSDA-Doom, DOOM2 and TNT where discovery looks; the environment that
  // points discovery there.
  std::map<std::string, std::string> ThingsToFind() {
    WriteExecutable(bin_ + "/dsda-doom", kDsda);
    testsupport::WriteFileOrDie(wads_ + "/doom2.wad", kIWAD);
    testsupport::WriteFileOrDie(wads_ + "/tnt.wad", kTNT);
    auto env = sb_.env;
    env["GORVIK_ENGINE_DIRS"] = bin_;
    env["GORVIK_IWAD_DIRS"] = wads_;
    return env;
  }
  Sandbox sb_;
  const std::string bin_ = sb_.Root() + "/opt/bin";
  const std::string wads_ = sb_.Root() + "/wads";
};

TEST_F(Link, RecordsTheBinaryWhereItIsAndNeverTouchesIt) {
  WriteExecutable(bin_ + "/gzdoom", "#!/bin/sh\nexit 0\n");
  WriteExecutable(bin_ + "/dsda-doom", kDsda);
  WriteExecutable(bin_ + "/old-dsda", kRefusing);

  // GZDoom cannot be asked for its version; DSDA-Doom can.
  auto r = sb_.Run({"engine", "link", "gzdoom", bin_ + "/gzdoom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gorvik: engine link: cannot tell the version of " + bin_ + "/gzdoom; pass it with --version <version>\n");
  r = sb_.Run({"engine", "link", "GZDoom", bin_ + "/gzdoom", "--version", "4.14.0"});
  EXPECT_EQ(r.out, "Linked gzdoom@4.14.0 -> " + bin_ + "/gzdoom\n") << r.err;
  // A bare command name is looked up where engines are searched for.
  r = sb_.Run({"engine", "link", "dsda-doom", "dsda-doom"}, "", {{"GORVIK_ENGINE_DIRS", bin_}});
  EXPECT_EQ(r.out, "Linked dsda-doom@0.29.0 -> " + bin_ + "/dsda-doom\n") << r.err;
  r = sb_.Run({"engine", "link", "dsda-doom", bin_ + "/old-dsda"});
  EXPECT_EQ(r.err, "gorvik: engine link: ask " + bin_ + "/old-dsda for its version: exit status 255\n");
  r = sb_.Run({"engine", "link", "doom", bin_ + "/gzdoom"});
  EXPECT_EQ(r.err, "gorvik: unknown engine \"doom\" (known: [dsda-doom gzdoom])\n");

  const std::string engines = sb_.Data() + "/engines";
  EXPECT_EQ(sb_.Run({"engine", "list"}).out,
            "dsda-doom:\n  * 0.29.0\t" + engines + "/dsda-doom/0.29.0\tlinked: " + bin_ +
                "/dsda-doom\ngzdoom:\n  * 4.14.0\t" + engines + "/gzdoom/4.14.0\tlinked: " + bin_ + "/gzdoom\n");
  auto doctor = sb_.Run({"doctor"});
  EXPECT_EQ(doctor.status, 0) << doctor.out;
  EXPECT_NE(doctor.out.find("ok   engine gzdoom@4.14.0 (linked: " + bin_ + "/gzdoom)\n"), std::string::npos);

  fs::remove(bin_ + "/gzdoom");
  doctor = sb_.Run({"doctor"});
  EXPECT_EQ(doctor.status, 1);
  EXPECT_NE(
      doctor.out.find("FAIL engine gzdoom@4.14.0: linked binary missing or not executable (" + bin_ +
                      "/gzdoom); to repair it, link it again where it is now with `gorvik engine link gzdoom <path>`, "
                      "or remove it with `gorvik engine uninstall gzdoom@4.14.0`\n"),
      std::string::npos)
      << doctor.out;

  // Uninstalling removes gorvik's record and directory only.
  r = sb_.Run({"engine", "uninstall", "dsda-doom@0.29.0"});
  EXPECT_EQ(r.out, "Uninstalled dsda-doom@0.29.0\n") << r.err;
  EXPECT_TRUE(fs::exists(bin_ + "/dsda-doom"));
  EXPECT_FALSE(fs::exists(engines + "/dsda-doom/0.29.0"));
  r = sb_.Run({"engine", "uninstall", "dsda-doom@0.29.0"});
  EXPECT_EQ(r.err, "gorvik: uninstall: dsda-doom@0.29.0 is not installed\n");
  // Nothing was ever written beside the binaries.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(bin_)) beside.push_back(e.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"dsda-doom", "old-dsda"}));
}

TEST_F(Link, ProfileShowRendersForTheCurrentVersion) {
  auto show = [this] { return sb_.Run({"profile", "show", "--engine", "dsda-doom"}).out; };
  EXPECT_NE(show().find("\nfree_text 2 24 bottom_left\n"), std::string::npos);
  WriteExecutable(bin_ + "/dsda-doom",
                  "#!/bin/sh\n[ \"$1\" = -v ] && echo 'dsda-doom v0.25.6 (https://example.org/)'\nexit 0\n");
  ASSERT_EQ(sb_.Run({"engine", "link", "dsda-doom", bin_ + "/dsda-doom"}).status, 0);
  const std::string old = show();
  EXPECT_NE(old.find("=== gorvik.hud ===\n"), std::string::npos) << old;
  EXPECT_EQ(old.find("free_text"), std::string::npos) << old;
}

TEST_F(Link, InitAsksOnceForEachThingFound) {
  const std::string& wads = wads_;
  const auto env = ThingsToFind();
  std::vector<std::string> argv = {GorvikBinary(), "init"};

  // Yes to the engine and DOOM2, no to TNT.
  auto r = testsupport::RunProgramOnTerminal(argv, env, "y\n\nn\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Linked dsda-doom@0.29.0 -> " + bin_ + "/dsda-doom\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Imported DOOM2 (doom2.wad)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Imported TNT"), std::string::npos) << r.out;

  // Only what was declined is offered again.
  r = testsupport::RunProgramOnTerminal(argv, env, "y\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\nFound on this system:\n  IWAD   TNT        " + wads +
                              "/tnt.wad (Final Doom: TNT: Evilution)\n" + "Import TNT from " + wads +
                              "/tnt.wad? [Y/n] Imported TNT (tnt.wad)\n"))
      << r.out;
  r = testsupport::RunProgramOnTerminal(argv, env, "");
  EXPECT_EQ(r.out.find("Found on this system"), std::string::npos) << r.out;
}

// The distribution upgrades a linked DSDA-Doom: the next launch asks it
// again, says so once and renders for the new version; doctor sees it first.
TEST_F(Link, AnUpgradedBinaryIsAskedAgainAndSaidOnce) {
  auto engine = [](const std::string& version) {
    return "#!/bin/sh\n[ \"$1\" = -v ] && echo 'dsda-doom v" + version + " (https://example.org/)' && exit 0\n" +
           kArgsEngine;
  };
  const std::string bin = bin_ + "/dsda-doom";
  WriteExecutable(bin, engine("0.25.6"));
  testsupport::WriteFileOrDie(sb_.Root() + "/wads/doom2.wad", kNoLumpsIWAD);
  RunExpecting(sb_, {"iwad", "import", sb_.Root() + "/wads/doom2.wad"});
  RunExpecting(sb_, {"engine", "link", "dsda-doom", bin});
  const std::string engines = sb_.Data() + "/engines/dsda-doom";
  EXPECT_TRUE(Contains(RunExpecting(sb_, {"doctor"}).out, "ok   engine dsda-doom@0.25.6 (linked: " + bin + ")\n"));
  RunExpecting(sb_, {"launch", "dsda-doom", "--iwad", "doom2"});
  EXPECT_TRUE(Contains(testsupport::ReadFileOrEmpty(bin_ + "/args.txt"), engines + "/0.25.6/dsda-doom.cfg\n"));

  WriteExecutable(bin, engine("0.29.7") + "# rebuilt\n");
  auto r = RunExpecting(sb_, {"doctor"});
  EXPECT_TRUE(Contains(r.out, "WARN engine dsda-doom@0.25.6: the linked binary " + bin +
                                  " changed since gorvik last looked at it: it now reports version 0.29.7 (the next "
                                  "launch records it and renders for it)\n"))
      << r.out;
  r = RunExpecting(sb_, {"launch", "dsda-doom", "--iwad", "doom2"});
  EXPECT_TRUE(Contains(r.err, "note: dsda-doom at " + bin +
                                  " changed: it is now version 0.29.7 (was 0.25.6); its settings are rendered for "
                                  "0.29.7 from now on\n"))
      << r.err;
  EXPECT_TRUE(Contains(testsupport::ReadFileOrEmpty(bin_ + "/args.txt"), engines + "/0.29.7/dsda-doom.cfg\n"));
  EXPECT_EQ(RunExpecting(sb_, {"engine", "list"}).out,
            "dsda-doom:\n  * 0.29.7\t" + engines + "/0.29.7\tlinked: " + bin + "\n");
  // Said once; doctor is content again.
  r = RunExpecting(sb_, {"launch", "dsda-doom", "--iwad", "doom2"});
  EXPECT_FALSE(Contains(r.err, "changed")) << r.err;
  EXPECT_TRUE(Contains(RunExpecting(sb_, {"doctor"}).out, "ok   engine dsda-doom@0.29.7 (linked: " + bin + ")\n"));
}

// Ctrl-D at init's questions ends them: nothing more is linked or imported,
// and the question's line is ended before anything else is printed.
TEST_F(Link, EndOfInputAtInitsQuestionsStopsThem) {
  const auto env = ThingsToFind();
  const std::vector<std::string> argv = {GorvikBinary(), "init"};

  // At the first question.
  auto r = testsupport::RunProgramOnTerminal(argv, env, "\x04");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("Use dsda-doom at " + bin_ + "/dsda-doom? [Y/n] \n")) << r.out;
  EXPECT_EQ(sb_.Run({"iwad", "list"}).out, "(no IWADs registered)\n");
  EXPECT_EQ(sb_.Run({"engine", "list"}).out.find("0.29.0"), std::string::npos);

  // After one answer: that one is set up, the rest is not asked.
  r = testsupport::RunProgramOnTerminal(argv, env, "n\n\x04");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("? [Y/n] \n")) << r.out;
  EXPECT_EQ(r.out.find("Imported"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Import TNT"), std::string::npos) << r.out;
  EXPECT_EQ(sb_.Run({"iwad", "list"}).out, "(no IWADs registered)\n");
}

}  // namespace
}  // namespace gorvik::blackbox
