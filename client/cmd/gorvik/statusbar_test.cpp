// The "wad statusbar" commands over an in-memory filesystem.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "client/cmd/gorvik/root.h"
#include "client/internal/config/config.h"
#include "client/internal/wads/metadata.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::cmd {
namespace {

// Fixture that runs whole commands against an in-memory filesystem holding one cataloged WAD and
// two status bar files. Run drives the command tree and keeps what it printed; OwnBar, Cfg and
// Logged then look at what was saved, so a test can compare the message with its effect.
// GoogleTest builds a new fixture for each test, but within one test files and settings build up
// from one Run to the next.
struct StatusBarCmd : ::testing::Test {
  sys::MemFS fs;
  Deps d;
  std::string out;

  void SetUp() override {
    // Imported status bars are looked for under /d/statusbars, catalog records under /c/wads.
    d.paths = {testsupport::HostPath("/d"), testsupport::HostPath("/c"), testsupport::HostPath("/k")};
    d.fs = &fs;
    // The record starts without a status bar of its own, so defaults can apply to it.
    wads::Metadata m;
    m.schema_version = 1;
    m.name = "sky-forge";
    m.launch.engine = "dsda-doom";
    m.launch.iwad = "DOOM2";
    ASSERT_TRUE(wads::Save(fs, d.paths.WADFile("sky-forge"), m).ok());
    Put(testsupport::HostPath("/src/wide.wad"), "PWADwide");
    // The escape \x04 ends at "o", which is no hex digit; text starting with a to f would be read
    // as part of it.
    Put(testsupport::HostPath("/src/other.pk3"), "PK\x03\x04other");
  }
  void Put(const std::string& path, const std::string& data) {
    // A failed ASSERT leaves Put only, not the test that called it.
    ASSERT_TRUE(fs.MkdirAll(sys::filepath::Dir(path), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(path, data, 0644).ok());
  }
  // Runs one command; its standard output lands in out.
  Error Run(const std::vector<std::string>& args) {
    std::ostringstream o, e;
    // Input is empty, so a command that asked a question would meet end of input.
    std::istringstream in;
    // These streams live only as long as this call, so d.out and d.err must be set again for every
    // run.
    d.out = &o;
    d.err = &e;
    auto root = NewRootCmd(d);
    Error err = cli::Execute(*root, args, {"", nullptr, &in, &o, &e});
    // Kept for failed commands too; standard error is dropped.
    out = o.str();
    return err;
  }
  // Reads the record back from the filesystem; it must exist and parse.
  std::string OwnBar() { return wads::Load(fs, d.paths.WADFile("sky-forge"))->launch.statusbar; }
  config::Config Cfg() { return *config::Load(fs, d.paths.ConfigFile()); }
  // Looks for an exact entry anywhere in the log, so a match need not come from the latest
  // command.
  bool Logged(const std::string& op) {
    auto log = fs.Log();
    return std::find(log.begin(), log.end(), op) != log.end();
  }
};

// Takes one WAD through the three states of its statusbar field: a file name, "none" and empty.
TEST_F(StatusBarCmd, PerWADChoiceSetSuppressedAndCleared) {
  // The WAD is found ignoring case and named as its record names it.
  ASSERT_TRUE(Run({"wad", "statusbar", "set", "Sky-Forge", testsupport::HostPath("/src/wide.wad")}).ok());
  EXPECT_EQ(out, "Status bar for sky-forge set to wide.wad\n");
  EXPECT_EQ(OwnBar(), "wide.wad");
  // The file's bytes are copied into the store, while the record holds just the base name.
  EXPECT_EQ(fs.Files()[testsupport::HostPath("/d/statusbars/wide.wad")], "PWADwide");
  // The record is changed under the catalog directory's lock.
  EXPECT_TRUE(Logged("lock " + testsupport::HostPath("/c/wads/.gorvik.lock")));
  ASSERT_TRUE(Run({"wad", "statusbar", "show", "sky-forge"}).ok());
  EXPECT_EQ(out, "wide.wad (per-WAD)\n");

  ASSERT_TRUE(Run({"wad", "statusbar", "none", "sky-forge"}).ok());
  EXPECT_EQ(out, "Status bar set to None (defaults suppressed) for sky-forge\n");
  // Suppression is stored as the word "none"; an empty field would let defaults through.
  EXPECT_EQ(OwnBar(), "none");
  // Set while the WAD says "none": the next show proves suppression beats an existing default, and
  // the one after clear proves the default was there all along.
  ASSERT_TRUE(Run({"wad", "statusbar", "set-default", testsupport::HostPath("/src/other.pk3")}).ok());
  ASSERT_TRUE(Run({"wad", "statusbar", "show", "sky-forge"}).ok());
  EXPECT_EQ(out, "None (defaults suppressed)\n");

  ASSERT_TRUE(Run({"wad", "statusbar", "clear", "sky-forge"}).ok());
  EXPECT_EQ(out, "Status bar cleared for sky-forge\n");
  EXPECT_EQ(OwnBar(), "");
  ASSERT_TRUE(Run({"wad", "statusbar", "show", "sky-forge"}).ok());
  EXPECT_EQ(out, "other.pk3 (global default)\n");
  // IWAD and engine defaults depend on the launch: show does not consult them.
  ASSERT_TRUE(Run({"wad", "statusbar", "clear-default"}).ok());
  // DOOM2 is this WAD's own IWAD, so "(none)" below cannot come from a key that fails to match.
  ASSERT_TRUE(Run({"wad", "statusbar", "set-default", testsupport::HostPath("/src/wide.wad"), "--iwad", "DOOM2"}).ok());
  ASSERT_TRUE(Run({"wad", "statusbar", "show", "sky-forge"}).ok());
  EXPECT_EQ(out, "(none)\n");
}

// Runs the bad commands first and checks once afterwards that the record, the store and the config
// are untouched.
TEST_F(StatusBarCmd, RefusedChoicesChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    // A part of the expected message, not all of it.
    std::string err;
  } cases[] = {
      {{"set", "sky-forge", "None"},
       "\"none\" is reserved; use \"gorvik wad statusbar none sky-forge\" to suppress defaults"},
      {{"set", "sky-forge", testsupport::HostPath("/src/bar.zip")},
       "status bar must be a .wad/.pk3/.pk7 file, got \".zip\""},
      {{"set", "sky-forge"}, "accepts 2 arg(s), received 1"},
      {{"set-default", testsupport::HostPath("/src/bar.zip"), "--engine", "gzdoom"},
       "status bar must be a .wad/.pk3/.pk7 file, got \".zip\""},
  };
  // The file exists, so its extension is the only reason left to refuse it.
  Put(testsupport::HostPath("/src/bar.zip"), "zip");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"wad", "statusbar"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Error e = Run(args);
    // The loop has no other label: the expected text tells which case failed.
    ASSERT_FALSE(e.ok()) << c.err;
    EXPECT_NE(e.message().find(c.err), std::string::npos) << e.message();
  }
  EXPECT_EQ(OwnBar(), "");
  // Not even the directory may appear, so a refusal must come before the store is prepared.
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/d/statusbars")));
  EXPECT_FALSE(fs.Exists(d.paths.ConfigFile()));

  // A WAD that is not cataloged: nothing is imported either.
  Error e = Run({"wad", "statusbar", "set", "nowhere", testsupport::HostPath("/src/wide.wad")});
  ASSERT_FALSE(e.ok());
  // The error must still carry kNotExist after any wrapping on its way up.
  EXPECT_TRUE(e.Is(errs::kNotExist)) << e.message();
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/d/statusbars/wide.wad")));
  // A damaged record: refused before anything is imported.
  Put(testsupport::HostPath("/c/wads/broken.toml"), "name = [");
  EXPECT_FALSE(Run({"wad", "statusbar", "set", "broken", testsupport::HostPath("/src/wide.wad")}).ok());
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/d/statusbars/wide.wad")));
  // Names that could reach outside the catalog are refused.
  EXPECT_FALSE(Run({"wad", "statusbar", "none", "../sky-forge"}).ok());
}

// Covers the global, per-IWAD and per-engine defaults, each set and cleared on its own.
TEST_F(StatusBarCmd, LayeredDefaultsSetShownAndCleared) {
  ASSERT_TRUE(Run({"wad", "statusbar", "defaults"}).ok());
  // No config file exists yet: that lists as no defaults, not as an error.
  EXPECT_EQ(out, "global: (none)\n");

  // --iwad wins over --engine; keys are kept as typed.
  ASSERT_TRUE(Run({"wad", "statusbar", "set-default", testsupport::HostPath("/src/wide.wad"), "--iwad", "DOOM2",
                   "--engine", "gzdoom"})
                  .ok());
  EXPECT_EQ(out, "Default status bar set to wide.wad\n");
  // Defaults live in the config, so the lock is the one in /c, not the catalog's in /c/wads.
  EXPECT_TRUE(Logged("lock " + testsupport::HostPath("/c/.gorvik.lock")));
  ASSERT_TRUE(
      Run({"wad", "statusbar", "set-default", testsupport::HostPath("/src/other.pk3"), "--engine", "GZDoom"}).ok());
  ASSERT_TRUE(Run({"wad", "statusbar", "set-default", testsupport::HostPath("/src/other.pk3")}).ok());
  config::Config cfg = Cfg();
  EXPECT_EQ(cfg.status_bar_by_iwad, (std::map<std::string, std::string>{{"DOOM2", "wide.wad"}}));
  // Comparing the whole map also shows that "gzdoom", passed along with --iwad above, was not
  // stored.
  EXPECT_EQ(cfg.status_bar_by_engine, (std::map<std::string, std::string>{{"GZDoom", "other.pk3"}}));
  EXPECT_EQ(cfg.statusbar_default, "other.pk3");
  ASSERT_TRUE(Run({"wad", "statusbar", "defaults"}).ok());
  EXPECT_EQ(out, "global: other.pk3\niwad DOOM2: wide.wad\nengine GZDoom: other.pk3\n");

  // With both flags only the IWAD default goes; the engine line is still listed below.
  ASSERT_TRUE(Run({"wad", "statusbar", "clear-default", "--iwad", "DOOM2", "--engine", "GZDoom"}).ok());
  EXPECT_EQ(out, "Default status bar cleared\n");
  // Clearing a key that was never set succeeds with the same message.
  ASSERT_TRUE(Run({"wad", "statusbar", "clear-default", "--iwad", "never-set"}).ok());
  EXPECT_EQ(out, "Default status bar cleared\n");
  ASSERT_TRUE(Run({"wad", "statusbar", "defaults"}).ok());
  EXPECT_EQ(out, "global: other.pk3\nengine GZDoom: other.pk3\n");
  ASSERT_TRUE(Run({"wad", "statusbar", "clear-default", "--engine", "GZDoom"}).ok());
  ASSERT_TRUE(Run({"wad", "statusbar", "clear-default"}).ok());
  ASSERT_TRUE(Run({"wad", "statusbar", "defaults"}).ok());
  EXPECT_EQ(out, "global: (none)\n");
  // The store keeps the files; only the defaults went.
  EXPECT_TRUE(fs.Exists(testsupport::HostPath("/d/statusbars/other.pk3")));
}

}  // namespace
}  // namespace gorvik::cmd
