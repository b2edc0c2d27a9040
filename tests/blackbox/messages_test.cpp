// What a player reads when something is off, through the binary on Linux and
// on Windows (under Wine): every command gorvik suggests is taken from its
// output and pasted into the platform's usual shell (sh; cmd on Windows),
// where it must run; folders hold spaces and non-ASCII letters throughout.
#include <gtest/gtest.h>

#include <regex>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/shell.h"
#include "tests/blackbox/launch_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/gamewad.h"
#include "tests/support/shell_line.h"

namespace gorvik::blackbox {
namespace {

using sys::filepath::Join;
using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool OnWindows() { return sys::filepath::Separator() == '\\'; }

// The commands a text suggests: every `gorvik ...` between backticks.
std::vector<std::string> Suggested(const std::string& text) {
  std::vector<std::string> out;
  static const std::regex kCommand("`(gorvik [^`]*)`");
  for (std::sregex_iterator it(text.begin(), text.end(), kCommand), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = Join(sb_.Root(), "Spiel Daten \xc3\xbc \xc3\xb1");
    sb_.env["XDG_DATA_HOME"] = Join(base_, "data");
    sb_.env["XDG_CONFIG_HOME"] = Join(base_, "config");
    sb_.env["XDG_CACHE_HOME"] = Join(base_, "cache");
    Run({"init"});
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0, const std::string& in = "") {
    auto r = sb_.Run(args, in);
    std::string line = "gorvik";
    for (const auto& a : args) line += " " + a;
    EXPECT_EQ(r.status, want) << line << "\nstdout:\n" << r.out << "\nstderr:\n" << r.err;
    return r;
  }
  // command ("gorvik ...") pasted into the shell, gorvik being the binary
  // under test; it must end with status want.
  testsupport::ProgramResult Paste(const std::string& command, int want = 0) {
    EXPECT_EQ(command.rfind("gorvik ", 0), 0u) << command;
    auto r = testsupport::RunShellLine(sys::shell::Quote(GorvikBinary()) + command.substr(6), sb_.env);
    EXPECT_EQ(r.status, want) << command << "\nstdout:\n" << r.out << "\nstderr:\n" << r.err;
    return r;
  }

  std::string Data(const std::string& rel = "") const { return Join(base_, "data", "gorvik", rel); }
  std::string Config(const std::string& rel = "") const { return Join(base_, "config", "gorvik", rel); }
  std::string EngineDir() const { return Data(Join("engines", "dsda-doom", "0.29.0")); }

  // DSDA-Doom 0.29.0 (the stand-in) installed in dir and current.
  void PlaceEngine(const std::string& dir) {
    WriteEngineStandIn(dir, "dsda-doom");
    auto state = nlohmann::ordered_json::parse(ReadFileOrEmpty(Data("state.json")));
    state["engines"]["dsda-doom"] = {
        {"versions", {{{"version", "0.29.0"}, {"installed_at", "2026-01-01T00:00:00Z"}, {"path", dir}}}},
        {"current", "0.29.0"}};
    WriteFileOrDie(Data("state.json"), state.dump(2));
  }
  void PlaceEngine() { PlaceEngine(EngineDir()); }
  // DOOM2 imported from a folder of the player's; its path.
  std::string ImportIWAD() {
    const std::string wad = Join(base_, "My WADs \xc3\xa9", "doom2.wad");
    WriteFileOrDie(wad, kNoLumpsIWAD);
    EXPECT_EQ(Run({"iwad", "import", wad}).out, "Imported DOOM2 (doom2.wad)\n");
    return wad;
  }
  std::string Ran() const {
    const std::string path = Join(EngineDir(), "args.txt");
    std::string args = ReadFileOrEmpty(path);
    sys::NewOSFS()->Remove(path).IgnoreError();
    return args;
  }

  Sandbox sb_;
  std::string base_;
};

TEST_F(Messages, AnAddOnIsRefusedAsAnIWADWithTheCommandThatPlaysIt) {
  ImportIWAD();
  PlaceEngine();
  const std::string pwad = Join(base_, "Meine Karten \xc3\xa4",
                                "Pr\xc3\xbc"
                                "fung Level.wad");
  WriteFileOrDie(pwad, TinyPWAD({"MAP01", "THINGS"}));
  auto r = Run({"iwad", "import", pwad}, 1);
  EXPECT_EQ(r.err, "gorvik: " + pwad + " is an add-on (a PWAD), not a game's IWAD; play it with `" +
                       sys::shell::Command({"gorvik", "play", pwad}) + "`\n");
  EXPECT_EQ(Run({"iwad", "list"}).out, "DOOM2\tdoom2.wad\n");

  const auto commands = Suggested(r.err);
  ASSERT_EQ(commands.size(), 1u);
  // At a terminal play asks its questions; here -y answers them.
  EXPECT_TRUE(Has(Paste(commands[0] + " -y").out, "stand-in engine ran"));
  EXPECT_TRUE(Has(Ran(),
                  "Pr\xc3\xbc"
                  "fung Level.wad\n"));

  // Its name keeps its letters in ASCII, and the original spelling finds it.
  EXPECT_TRUE(Has(Run({"wad", "list"}).out, "prufung-level ")) << Run({"wad", "list"}).out;
  r = Run({"resume",
           "pr\xc3\xbc"
           "fung",
           "--dry-run"});
  EXPECT_TRUE(Has(r.out, ": would run dsda-doom with profile default, IWAD DOOM2\n")) << r.out;
  // So do the catalog commands and play, given the name as the player spells it.
  EXPECT_TRUE(Has(Run({"wad", "show",
                       "pr\xc3\xbc"
                       "fung-level"})
                      .out,
                  "prufung-level"));
  EXPECT_TRUE(Has(Run({"play",
                       "Pr\xc3\xbc"
                       "fung-Level",
                       "-y", "--dry-run"})
                      .out,
                  "prufung-level \xe2\x80\x94 dry-run\n"));
  const std::string zip = Join(base_, "Meine Karten \xc3\xa4",
                               "Gr\xc3\xb6\xc3\x9f"
                               "e Pack.zip");
  WriteFileOrDie(zip, testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::kZip)
                          .File("pack.wad", TinyPWAD({"MAP02", "THINGS"}))
                          .Build());
  EXPECT_TRUE(Has(Run({"play", zip, "-y", "--dry-run"}).out, "grosse-pack \xe2\x80\x94 dry-run\n"));
}

TEST_F(Messages, ASecondCopyOfAKnownIWADIsNamedAsTheSameGame) {
  ImportIWAD();
  const std::string copy = Join(base_, "Kopie \xc3\xb6", "freedoom1.wad");
  WriteFileOrDie(copy, kNoLumpsIWAD);
  auto r = Run({"iwad", "import", copy}, 1);
  EXPECT_EQ(r.err, "gorvik: " + copy +
                       " is the same game as the registered IWAD DOOM2 (the same file under another name); it is not "
                       "registered twice: launch it as DOOM2 (--iwad DOOM2)\n");
  EXPECT_EQ(Run({"iwad", "list"}).out, "DOOM2\tdoom2.wad\n");
}

TEST_F(Messages, AFolderImportsTheIWADsInItOrSaysItHoldsNone) {
  const std::string dir = Join(base_, "Spiele Ordner \xc3\xa4");
  WriteFileOrDie(Join(dir, "doom2.wad"), testsupport::GameWAD({"PLAYPAL", "MAP01"}));
  WriteFileOrDie(Join(dir, "tnt.wad"), testsupport::GameWAD({"PLAYPAL", "MAP02"}));
  WriteFileOrDie(Join(dir, "mod.wad"), TinyPWAD({"MAP01"}));
  WriteFileOrDie(Join(dir, "readme.txt"), "hello");
  EXPECT_EQ(Run({"iwad", "import", dir}).out, "Imported DOOM2 (doom2.wad)\nImported TNT (tnt.wad)\n");
  const std::string empty = Join(base_, "Leer \xc3\xa9");
  WriteFileOrDie(Join(empty, "readme.txt"), "hello");
  EXPECT_EQ(Run({"iwad", "import", empty}, 1).err,
            "gorvik: no IWADs found in the folder " + empty + " (an IWAD is a file starting with \"IWAD\")\n");
}

TEST_F(Messages, WhatInitFindsIsSetUpByPastingItsCommands) {
  const std::string engines = Join(base_, "Programme \xc3\xa4", "DSDA Doom");
  const std::string wads = Join(base_, "WADs \xc3\xa9");
  WriteEngineStandIn(engines, "dsda-doom");
  WriteFileOrDie(Join(wads, "doom2.wad"), testsupport::Doom2LikeIWAD());
  sb_.env["GORVIK_ENGINE_DIRS"] = engines;
  sb_.env["GORVIK_IWAD_DIRS"] = wads;
  auto r = Run({"init"});
  const std::string head = "Set them up with:\n";
  ASSERT_TRUE(Has(r.out, head)) << r.out;
  std::vector<std::string> commands;
  std::string rest = r.out.substr(r.out.find(head) + head.size());
  for (std::size_t at; rest.rfind("  gorvik ", 0) == 0 && (at = rest.find('\n')) != std::string::npos;) {
    commands.push_back(rest.substr(2, at - 2));
    rest.erase(0, at + 1);
  }
  ASSERT_EQ(commands.size(), 2u) << r.out;
  EXPECT_EQ(commands[0],
            sys::shell::Command({"gorvik", "engine", "link", "dsda-doom", Join(engines, ProgramFile("dsda-doom"))}));
  EXPECT_EQ(Paste(commands[0]).out, "Linked dsda-doom@0.29.0 -> " + Join(engines, ProgramFile("dsda-doom")) + "\n");
  EXPECT_EQ(Paste(commands[1]).out, "Imported DOOM2 (doom2.wad)\n");
}

TEST_F(Messages, ADryRunsArgumentVectorPastesIntoTheShell) {
  ImportIWAD();
  const std::string dir = Join(base_, "Engines \xc3\xa4 & Co", "dsda-doom", "0.29.0");
  PlaceEngine(dir);
  auto r = Run({"launch", "dsda-doom", "--iwad", "doom2", "--dry-run", "--", "-file", "it's 100%.wad"});
  const std::string head = "argv: [";
  ASSERT_TRUE(Has(r.out, head)) << r.out;
  const std::size_t from = r.out.find(head) + head.size();
  const std::string line = r.out.substr(from, r.out.find("]\n", from) - from);
  auto ran = testsupport::RunShellLine(line, sb_.env);
  EXPECT_EQ(ran.status, 0) << line << "\n" << ran.err;
  const std::string args = ReadFileOrEmpty(Join(dir, "args.txt"));
  EXPECT_EQ(args.rfind("-iwad\n" + Data(Join("iwads", "doom2.wad")) + "\n", 0), 0u) << args;
  EXPECT_TRUE(Has(args, "-file\nit's 100%.wad\n")) << args;
}

TEST_F(Messages, ALinkedEngineWhoseBinaryIsGoneNamesBothWaysOut) {
  ImportIWAD();
  const std::string bin = Join(base_, "Programme \xc3\xa4", "DSDA Doom", ProgramFile("dsda-doom"));
  WriteEngineStandIn(sys::filepath::Dir(bin), "dsda-doom");
  Run({"engine", "link", "dsda-doom", bin});
  const std::string wad = Join(base_, "Karten \xc3\xb1", "sky forge.wad");
  WriteFileOrDie(wad, TinyPWAD({"MAP01"}));
  Run({"play", wad, "-y"});
  RemoveAll(bin);

  const std::string fix =
      "link it again where it is now with `gorvik engine link dsda-doom <path>`, or remove it "
      "with `gorvik engine uninstall dsda-doom@0.29.0`";
  auto r = Run({"launch", "dsda-doom", "--iwad", "doom2"}, 1);
  EXPECT_EQ(r.err, "gorvik: launcher: dsda-doom@0.29.0 is linked to " + bin + ", which is gone: " + fix + "\n");
  EXPECT_TRUE(Has(Run({"doctor"}, 1).out, "FAIL engine dsda-doom@0.29.0: linked binary missing or not executable (" +
                                              bin + "); to repair it, " + fix + "\n"));
  r = Run({"resume", "--dry-run"}, 1);
  EXPECT_FALSE(Has(r.out, "would run")) << r.out;
  EXPECT_TRUE(Has(r.err, fix)) << r.err;

  const auto commands = Suggested(r.err);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(Paste(commands[1]).out, "Uninstalled dsda-doom@0.29.0\n");
  const std::string moved = Join(base_, "Neu \xc3\xbc", ProgramFile("dsda-doom"));
  WriteEngineStandIn(sys::filepath::Dir(moved), "dsda-doom");
  std::string link = commands[0];
  link.replace(link.find("<path>"), 6, sys::shell::Quote(moved));
  EXPECT_EQ(Paste(link).out, "Linked dsda-doom@0.29.0 -> " + moved + "\n");
  EXPECT_TRUE(Has(Run({"resume", "--dry-run"}).out, "would run dsda-doom"));
}

TEST_F(Messages, ASessionWhoseWADWasRemovedNamesWhereItCameFrom) {
  ImportIWAD();
  PlaceEngine();
  const std::string wad = Join(base_, "Karten \xc3\xb1", "sky forge.wad");
  WriteFileOrDie(wad, TinyPWAD({"MAP01"}));
  Run({"play", wad, "-y"});
  Run({"wad", "remove", "sky-forge"});
  auto r = Run({"resume", "--dry-run"}, 1);
  EXPECT_EQ(r.err, "gorvik: resume sky-forge: WAD sky-forge no longer in catalog (get it again from " + wad +
                       " with `" + sys::shell::Command({"gorvik", "play", wad}) +
                       "`, or delete this session with `gorvik session rm -y sky-forge`)\n");
  const auto commands = Suggested(r.err);
  ASSERT_EQ(commands.size(), 2u);
  Paste(commands[0] + " -y");  // at a terminal play asks its questions; here -y answers them
  EXPECT_TRUE(Has(Run({"resume", "sky-forge", "--dry-run", "-y"}).out, "would run dsda-doom"));
  Paste(commands[1]);
  EXPECT_FALSE(Exists(Config(Join("sessions", "sky-forge.toml"))));
}

TEST_F(Messages, AnIWADGoneFromTheStoreNamesThePathItCameFrom) {
  const std::string source = ImportIWAD();
  PlaceEngine();
  RemoveAll(Data(Join("iwads", "doom2.wad")));
  const std::string fix = "import it again with `" + sys::shell::Command({"gorvik", "iwad", "import", source}) + "`";
  auto r = Run({"launch", "dsda-doom", "--iwad", "doom2"}, 1);
  EXPECT_EQ(r.err,
            "gorvik: launcher: IWAD file missing on disk: " + Data(Join("iwads", "doom2.wad")) + "; " + fix + "\n");
  EXPECT_TRUE(Has(Run({"doctor"}, 1).out, "FAIL iwad DOOM2: its copy " + Data(Join("iwads", "doom2.wad")) +
                                              " is gone; to repair it, " + fix + "\n"));
  const auto commands = Suggested(r.err);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(Paste(commands[0]).out, "Imported DOOM2 (doom2.wad)\n");
  EXPECT_TRUE(Has(Run({"launch", "dsda-doom", "--iwad", "doom2", "--no-diff"}).out, "stand-in engine ran"));
}

TEST_F(Messages, AStandInIWADIsAnnouncedBeforeTheEngineStarts) {
  const std::string free1 = Join(base_, "Freedoom \xc3\xa9", "freedoom1.wad");
  WriteFileOrDie(free1, testsupport::GameWAD({"PLAYPAL", "E1M1"}));
  Run({"iwad", "import", free1});
  PlaceEngine();
  const std::string wad = Join(base_, "Karten \xc3\xb1", "episode.wad");
  WriteFileOrDie(wad, TinyPWAD({"E1M1", "THINGS"}));
  auto r = Run({"play", wad, "-y", "--no-diff"});
  const std::size_t notice = r.out.find("Using FREEDOOM1 as stand-in for DOOM\n");
  ASSERT_NE(notice, std::string::npos) << r.out;
  EXPECT_LT(notice, r.out.find("stand-in engine ran")) << r.out;
}

TEST_F(Messages, AProgramThatCannotStartIsNamedWithWhatHappened) {
  ImportIWAD();
  PlaceEngine();
  WriteFileOrDie(Join(EngineDir(), ProgramFile("dsda-doom")), std::string("\x01\x02 not a program", 16));
  ASSERT_TRUE(sys::NewOSFS()->Chmod(Join(EngineDir(), ProgramFile("dsda-doom")), 0755).ok());
  auto r = Run({"launch", "dsda-doom", "--iwad", "doom2"}, 1);
  EXPECT_TRUE(Has(r.err, "gorvik: could not start " + Join(EngineDir(), ProgramFile("dsda-doom")) +
                             ": it is not a program this system can run ("))
      << r.err;
  EXPECT_FALSE(Has(r.err, "fork/exec")) << r.err;
  EXPECT_FALSE(Has(r.err, "%1")) << r.err;
}

TEST_F(Messages, AnEngineInAFolderPastTheOldPathLimitStarts) {
  // Wine starts no program past the old path limit, neither by its short name
  // nor by the long-path form, so on the Windows build this case cannot run
  // under the test host.
  if (OnWindows()) GTEST_SKIP() << "Wine starts no program past the old path limit";
  ImportIWAD();
  std::string dir = Join(base_, "Spiele");
  while (dir.size() < 280) dir = Join(dir, "noch ein Ordner \xc3\xa4\xc3\xb6");
  PlaceEngine(dir);
  EXPECT_TRUE(Has(Run({"launch", "dsda-doom", "--iwad", "doom2", "--no-diff"}).out, "stand-in engine ran"));
  EXPECT_TRUE(Has(ReadFileOrEmpty(Join(dir, "args.txt")), "-iwad\n"));
}

TEST_F(Messages, AZipEntryNamedForAWindowsDeviceIsRefusedByName) {
  ImportIWAD();
  PlaceEngine();
  const std::string zip = Join(base_, "Karten \xc3\xb1", "devices.zip");
  WriteFileOrDie(zip, testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::kZip)
                          .File("con.wad", TinyPWAD({"MAP01"}))
                          .Build());
  if (OnWindows()) {
    auto r = Run({"play", zip, "-y", "--dry-run"}, 1);
    EXPECT_TRUE(Has(r.err, "refusing con.wad: \"con\" is a device name on Windows and cannot name a file")) << r.err;
  } else {
    Run({"play", zip, "-y", "--dry-run"});  // an ordinary name on Linux
  }
}

TEST_F(Messages, EachFixNamesTheNextStep) {
  auto r = Run({"config", "set", "nosuch", "x"}, 1);
  EXPECT_EQ(r.err,
            "gorvik: unknown config key \"nosuch\" (the keys are server_url, update_url, default_iwad, "
            "default_engines, default_profile, update_username, statusbar_default, trusted_download_hosts)\n");

  r = Run({"wad", "recommended"});
  EXPECT_TRUE(Has(r.err, "no gorvik server is configured")) << r.err;
  EXPECT_EQ(Suggested(r.err), std::vector<std::string>{"gorvik config set server_url https://\xe2\x80\xa6"});

  // An editor that fails is named, with how to choose another.
  const std::string editor = Join(base_, "Editor \xc3\xbc", ProgramFile("ed"));
  WriteFileOrDie(editor, EngineStandIn());
  ASSERT_TRUE(sys::NewOSFS()->Chmod(editor, 0755).ok());
  r = sb_.Run({"profile", "edit", "default"}, "", {{"EDITOR", "\"" + editor + "\" -exit 3"}});
  EXPECT_EQ(r.status, 1);
  // (The stand-in may write a line of its own to standard error first.)
  EXPECT_TRUE(Has(r.err, "gorvik: the editor \"" + editor + "\" failed on " + Config(Join("profiles", "default.toml")) +
                             ": exit status 3; choose another editor with the EDITOR variable (`" +
                             (OnWindows() ? "set EDITOR=notepad" : "export EDITOR=nano") + "`)\n"))
      << r.err;

  // Help shows the shell's own notation and the real folders.
  EXPECT_TRUE(Has(Run({"profile", "--help"}).out, OnWindows() ? "%EDITOR%" : "$EDITOR"));
  EXPECT_TRUE(Has(Run({"reset", "--help"}).out, Join(Config("wads"), "*.toml") + " \xe2\x80\x94 per-WAD metadata"));

  // reset without an answer says how to confirm; the command it names runs.
  r = Run({"reset"}, 1);
  const auto commands = Suggested(r.err);
  ASSERT_EQ(commands, std::vector<std::string>{"gorvik reset -y"}) << r.err;
  EXPECT_TRUE(Has(Paste(commands[0]).out, "Done.\n"));
  EXPECT_FALSE(Exists(Config("config.toml")));
}

}  // namespace
}  // namespace gorvik::blackbox
