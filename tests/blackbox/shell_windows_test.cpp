// The Windows build through its binary under the Windows process rules:
// the everyday commands with data directories and files whose paths hold
// spaces and non-ASCII letters, an engine's argument vector arriving intact,
// and the message for a start from the desktop shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "tests/blackbox/gorvik_env.h"
#include "tests/support/gamewad.h"

namespace gorvik::blackbox {

// Declared outside the unnamed namespace to give it external linkage. Moved inside, the same line
// would declare a separate function local to this file, with no body.
std::string HostPath(std::string p);

namespace {

using sys::filepath::Join;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The length is passed because the data holds zero bytes; built from the literal alone, the string
// would end after the fourth letter.
const std::string kEmptyIWAD("IWAD\0\0\0\0\x0c\0\0\0", 12);

// Each test gets its own sandbox with the three XDG directories moved below base_. Tests run init
// before InstallStandIn, which edits the state.json that init leaves in Data().
class WindowsShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every base directory below a folder with a space and non-ASCII letters.
    base_ = sb_.Root() + "\\Spiel Daten \xc3\xbc\xc3\xb1";
    // These must be set before the first Run, so that init and all later commands agree on the
    // same directories.
    sb_.env["XDG_DATA_HOME"] = Join(base_, "data");
    sb_.env["XDG_CONFIG_HOME"] = Join(base_, "config");
    sb_.env["XDG_CACHE_HOME"] = Join(base_, "cache");
  }
  std::string Data() const { return Join(base_, "data", "gorvik"); }
  std::string Config() const { return Join(base_, "config", "gorvik"); }

  // Copies the engine stand-in in as DSDA-Doom 0.29.0 and records it as
  // installed and current.
  std::string InstallStandIn() {
    // The folder lies outside Data(), so gorvik can find the engine only through the path recorded
    // in state.json.
    const std::string dir = Join(base_, "Engines \xc3\xa4", "dsda-doom", "0.29.0");
    auto fs = sys::NewOSFS();
    // The checks here are EXPECT because a failing ASSERT returns without a value, which does not
    // compile in a function that returns a string.
    EXPECT_TRUE(fs->MkdirAll(dir, 0755).ok());
    auto exe = fs->ReadFile(HostPath(ENGINE_STANDIN));
    EXPECT_TRUE(exe.ok()) << exe.error().message();
    EXPECT_TRUE(fs->WriteFile(Join(dir, "dsda-doom.exe"), *exe, 0755).ok());
    auto text = fs->ReadFile(Join(Data(), "state.json"));
    EXPECT_TRUE(text.ok());
    // The existing state is parsed and written back so that what earlier commands recorded, such
    // as an imported IWAD, is kept. ordered_json also preserves the key order.
    auto state = nlohmann::ordered_json::parse(*text);
    // The extra brace level around the version entry makes "versions" an array holding one object;
    // with one level less it would be the object itself.
    state["engines"]["dsda-doom"] = {
        {"versions", {{{"version", "0.29.0"}, {"installed_at", "2026-01-01T00:00:00Z"}, {"path", dir}}}},
        {"current", "0.29.0"}};
    EXPECT_TRUE(fs->WriteFile(Join(Data(), "state.json"), state.dump(2), 0644).ok());
    return dir;
  }

  Sandbox sb_;
  std::string base_;
};

TEST_F(WindowsShell, EverydayCommandsAndTheEngineArgumentVector) {
  auto version = sb_.Run({"version"});
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_THAT(version.out, StartsWith("v"));

  auto init = sb_.Run({"init"});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_THAT(init.out, HasSubstr("Data:    " + Data() + "\n"));
  EXPECT_THAT(init.out, HasSubstr("Default profile: " + Join(Config(), "profiles", "default.toml") + "\n"));
  EXPECT_FALSE(testsupport::ReadFileOrEmpty(Join(Config(), "config.toml")).empty());

  const std::string wad = Join(base_, "My WADs \xc3\xa9", "doom2.wad");
  testsupport::WriteFileOrDie(wad, kEmptyIWAD);
  auto imported = sb_.Run({"iwad", "import", wad});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported DOOM2 (doom2.wad)\n");
  // The imported copy must equal the source byte for byte, zero bytes included.
  EXPECT_EQ(testsupport::ReadFileOrEmpty(Join(Data(), "iwads", "doom2.wad")), kEmptyIWAD);

  auto shown = sb_.Run({"profile", "show", "--engine", "dsda-doom"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("=== dsda-doom.cfg ===\n"));

  const std::string dir = InstallStandIn();
  const std::string exe = Join(dir, "dsda-doom.exe");
  const std::string iwad = Join(Data(), "iwads", "doom2.wad");
  // "Doom2" here and "doom2" in the real launch below both have to find the IWAD imported as
  // DOOM2, so the lookup ignores case.
  auto dry = sb_.Run({"launch", "dsda-doom", "--dry-run", "--iwad", "Doom2", "--", "-warp", "1"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // Quoted as cmd and PowerShell read them back: the paths hold spaces.
  EXPECT_THAT(dry.out, StartsWith("DRY RUN\nargv: [\"" + exe + "\" -iwad \"" + iwad + "\" -config \"" +
                                  Join(dir, "dsda-doom.cfg") + "\" "));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(Join(dir, "args.txt")), "");  // nothing ran

  // Arguments that a naive command line would split or unquote.
  const std::vector<std::string> extra = {Join(base_, "My WADs \xc3\xa9", "map one.wad"),
                                          "say \"hi\"",
                                          "ends in backslash\\",
                                          "",
                                          "a\\\\\"b",
                                          "-exit",
                                          "0"};
  // Under the usual Windows quoting rules each extra argument needs its own care. An empty one
  // must be passed as "", or it vanishes. One that ends in a backslash and is quoted needs that
  // backslash doubled, or it escapes the closing quote. Backslashes before a quote are doubled and
  // the quote gets one more, so the two in a\\"b become five.
  std::vector<std::string> args = {"launch", "dsda-doom", "--iwad", "doom2", "--no-diff", "--"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto run = sb_.Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("stand-in engine ran"));
  std::vector<std::string> got;
  const std::string lines = testsupport::ReadFileOrEmpty(Join(dir, "args.txt"));
  // One line is one argument. The empty argument gives an empty line, where nl equals pos and
  // substr returns "", and it still has to be counted; a splitter that drops empty pieces would
  // hide its loss.
  for (std::size_t pos = 0; pos < lines.size();) {
    const auto nl = lines.find('\n', pos);
    got.push_back(lines.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // This has to be an ASSERT: with fewer entries, the indexing and the iterator arithmetic below
  // would leave the vector. With seven extra arguments at least nine lines are needed.
  ASSERT_GE(got.size(), extra.size() + 2);
  EXPECT_EQ(got[0], "-iwad");
  EXPECT_EQ(got[1], iwad);
  // The user's arguments come last, after those gorvik adds itself, so the tail is compared and
  // the number in between is left open. The cast gives the iterator a signed offset.
  EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(extra.size()), got.end()), extra);
  EXPECT_FALSE(testsupport::ReadFileOrEmpty(Join(dir, "dsda-doom.cfg")).empty());
}

TEST_F(WindowsShell, EnginesAndWADsWherePlayersKeepThem) {
  ASSERT_EQ(sb_.Run({"init"}).status, 0);
  auto fs = sys::NewOSFS();
  auto standin = fs->ReadFile(HostPath(ENGINE_STANDIN));
  ASSERT_TRUE(standin.ok()) << standin.error().message();
  const std::string programs = Join(base_, "Programme \xc3\xbc", "DSDA Doom");
  const std::string exe = Join(programs, "dsda-doom.exe");
  testsupport::WriteFileOrDie(exe, *standin);
  // A file named like a program is not one: Windows runs PE images only.
  const std::string fake = Join(programs, "fake.exe");
  // The name ends in .exe but the content is a script, so link must look into the file and not
  // just at its extension.
  testsupport::WriteFileOrDie(fake, "#!/bin/sh\nexit 0\n");

  auto r = sb_.Run({"engine", "link", "dsda-doom", fake, "--version", "0.29.0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: engine link: " + fake + " is not an executable file\n");
  r = sb_.Run({"engine", "link", "dsda-doom", exe, "--version", "0.29.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Linked dsda-doom@0.29.0 -> " + exe + "\n");
  // Only the engine's line is checked, not the exit status, so other findings of doctor do not
  // affect this test.
  auto doctor = sb_.Run({"doctor"});
  EXPECT_THAT(doctor.out, HasSubstr("ok   engine dsda-doom@0.29.0 (linked: " + exe + ")\n"));

  // Discovery: an engine in a searched folder, an IWAD in a WAD folder and
  // one beside the linked engine, each offered with its command.
  const std::string gz = Join(base_, "Spiele \xc3\xa9", "GZDoom");
  // This is the same program that was linked as dsda-doom above, so discovery must tell the engine
  // by its file name.
  testsupport::WriteFileOrDie(Join(gz, "gzdoom.exe"), *standin);
  const std::string wads = Join(base_, "WADs \xe2\x98\x83");
  testsupport::WriteFileOrDie(Join(wads, "tnt.wad"), testsupport::Doom2LikeIWAD());
  // Both IWADs come from the same helper call, so TNT and PLUTONIA are told apart by file name.
  // This one is in no folder named in GORVIK_IWAD_DIRS; it is found because the engine linked
  // earlier lies beside it, so the link must come before this init.
  testsupport::WriteFileOrDie(Join(programs, "plutonia.wad"), testsupport::Doom2LikeIWAD());
  r = sb_.Run({"init"}, "", {{"GORVIK_ENGINE_DIRS", gz}, {"GORVIK_IWAD_DIRS", wads}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nFound on this system:\n  engine gzdoom     " + Join(gz, "gzdoom.exe") +
                               "\n  IWAD   TNT        " + Join(wads, "tnt.wad") + " (Final Doom: TNT: Evilution)" +
                               "\n  IWAD   PLUTONIA   " + Join(programs, "plutonia.wad") +
                               " (Final Doom: The Plutonia Experiment)\n"));
  // The path holds spaces, so the offered command has to quote it to work when pasted.
  EXPECT_THAT(r.out, HasSubstr("  gorvik iwad import \"" + Join(wads, "tnt.wad") + "\"\n"));
}

TEST_F(WindowsShell, PlayOfALocalWADWhosePathHoldsNonASCIILetters) {
  ASSERT_EQ(sb_.Run({"init"}).status, 0);
  testsupport::WriteFileOrDie(Join(base_, "iwads", "doom2.wad"), kEmptyIWAD);
  ASSERT_EQ(sb_.Run({"iwad", "import", Join(base_, "iwads", "doom2.wad")}).status, 0);
  InstallStandIn();
  std::string dir = Join(base_, "Spiele", "mein level \xc3\xbc");
  while (dir.size() < 280) dir = Join(dir, "noch ein Ordner \xc3\xa4\xc3\xb6");  // past MAX_PATH with the file
  // size() counts UTF-8 bytes, while Windows measures paths in UTF-16 units. Each added folder
  // name is 20 bytes but 18 units, so the bound of 280 needs its margin over MAX_PATH.
  const std::string wad = Join(dir, "mein level \xc3\xbc.wad");
  // A PWAD with MAP01: the level is for Doom II.
  std::string pwad("PWAD\x01\0\0\0\x0c\0\0\0\x0c\0\0\0\0\0\0\0MAP01\0\0\0", 28);
  auto fs = sys::NewOSFS();
  ASSERT_TRUE(fs->MkdirAll(dir, 0755).ok());
  ASSERT_TRUE(fs->WriteFile(wad, pwad, 0644).ok());
  auto r = sb_.Run({"play", wad, "-y", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The id is made from the file name: spaces become hyphens and the umlaut loses its dots, so
  // "mein level ü" gives mein-level-u.
  EXPECT_THAT(r.out, HasSubstr("mein-level-u \xe2\x80\x94 dry-run\n"));
  // The play was a dry run, yet the WAD is expected in the list afterwards, with the engine and
  // IWAD chosen for it.
  auto list = sb_.Run({"wad", "list"});
  EXPECT_THAT(list.out, HasSubstr("dsda-doom  DOOM2\n")) << list.out;
}

TEST_F(WindowsShell, DeviceNamesAreRefusedBeforeAnyFileOrNetworkWork) {
  ASSERT_EQ(sb_.Run({"init"}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string device;
  } cases[] = {
      {{"play", "con"}, "con"},
      {{"play", "C:\\Spiele\\aux.wad", "--dry-run"}, "aux"},
      {{"iwad", "import", "NUL"}, "NUL"},
      {{"engine", "link", "dsda-doom", "com1.exe", "--version", "1.0"}, "com1"},
      {{"profile", "new", "lpt1"}, "lpt1"},
  };
  for (const auto& c : cases) {
    // The name is tested without its folder and extension but quoted in the user's spelling:
    // C:\Spiele\aux.wad is reported as aux, and NUL stays in capitals. The test creates none of
    // these files, so a check made after opening them would give a different error.
    auto r = sb_.Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_THAT(r.err, HasSubstr("\"" + c.device + "\" is a device name on Windows")) << r.err;
  }
  // What follows "--" is the engine's.
  auto r = sb_.Run({"launch", "dsda-doom", "--dry-run", "--", "-file", "nul"});
  // This test installs no engine, so the launch may fail for that reason; only the device message
  // must be absent.
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("device name"))) << r.err;
}

TEST_F(WindowsShell, StartedFromTheDesktopShellExplainsItselfAndExits) {
  auto r = testsupport::RunProgram({HostPath(DESKTOP_STANDIN), GorvikBinary(), "version"}, sb_.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
}

}  // namespace
}  // namespace gorvik::blackbox
