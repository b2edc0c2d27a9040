/*
 * Runs BuildLauncherRequest against an in-memory disk and compares the request it returns, or the
 * exact start of its error text. Prepare lays down a state that replays without error: two
 * installed versions of one engine, a registered IWAD and a WAD with three files. Each test then
 * bends a field of the session or something on that disk and calls Build. The disk is consulted
 * again on every build, so a test can change it between two builds and see the difference.
 */
#include "client/internal/sessions/replay.h"

#include <gtest/gtest.h>

#include <functional>

#include "client/internal/state/state.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/shell.h"
#include "tests/support/fakeenv.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/nohttp.h"

namespace gorvik::sessions {
namespace {

// Kept apart from gtest's own base class so that the table test below can create a fresh one for
// each case. Members are initialised in the order they are declared, so fs, http and env must stay
// above reg, whose initialiser uses them.
struct Fixture {
  sys::MemFS fs;
  sys::NoHTTP http;
  sys::FakeEnv env;
  registry::Registry reg = registry::Default(http, fs, env);
  platform::Paths paths{testsupport::HostPath("/d"), testsupport::HostPath("/c"), testsupport::HostPath("/k")};
  Session s;

  // Returns void because a failing ASSERT_ macro leaves the function with a bare return.
  void Prepare() {
    state::State st = state::New();
    // The older 0.27.5 is there for the replay that keeps its recorded version. The current
    // version is set by name below and does not depend on the order of the installs.
    st.AddInstall("dsda-doom", {"0.28.1", "", testsupport::HostPath("/d/engines/dsda-doom/0.28.1"), ""});
    st.AddInstall("dsda-doom", {"0.27.5", "", testsupport::HostPath("/d/engines/dsda-doom/0.27.5"), ""});
    st.SetCurrent("dsda-doom", "0.28.1");
    // Registered in upper case while the session asks for "doom2", so a normal replay already
    // depends on the look-up ignoring case.
    st.AddIWAD({"DOOM2", "doom2.wad", "x", ""});
    ASSERT_TRUE(state::Save(fs, paths.StateFile(), st).ok());
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/iwads"), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/iwads/doom2.wad"), "IWAD", 0644).ok());
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/wads/av"), 0755).ok());
    // One file of each kind: one passed as a PWAD, one as a DEH patch, and one that is not passed
    // to the engine at all.
    for (const char* f : {"map01.wad", "fix.deh", "readme.txt"}) {
      ASSERT_TRUE(fs.WriteFile(std::string(testsupport::HostPath("/d/wads/av/")) + f, "x", 0644).ok());
    }
    s.id = "av";
    s.wad_name = "av";
    s.engine_id = "dsda-doom";
    // This is the recorded version, not a pin. The pin is snapshot.wad.launch.engine_version,
    // which stays unset here.
    s.engine_version = "0.28.1";
    s.snapshot.profile.name = "default";
    s.snapshot.wad.files = {"map01.wad", "fix.deh", "readme.txt"};
    s.snapshot.wad.launch.engine = "dsda-doom";
    s.snapshot.wad.launch.iwad = "doom2";
    s.snapshot.wad.launch.complevel = 9;
    s.snapshot.wad.launch.extra_args = {"-fast"};
  }

  Result<launcher::Request> Build(std::vector<std::string>* notices = nullptr) {
    return BuildLauncherRequest(paths, reg, fs, s, notices);
  }
};

// Inheriting from both lets the test bodies use s, fs and Build directly.
struct ReplayTest : ::testing::Test, Fixture {
  void SetUp() override { Prepare(); }
};

TEST_F(ReplayTest, FilesArgumentsVersionAndIWAD) {
  auto r = Build();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->engine->ID(), "dsda-doom");
  EXPECT_EQ(r->pwads, std::vector<std::string>{testsupport::HostPath("/d/wads/av/map01.wad")});
  EXPECT_EQ(r->dehs, std::vector<std::string>{testsupport::HostPath("/d/wads/av/fix.deh")});
  // The complevel of 9 turns into two arguments, placed ahead of the snapshot's own extra
  // arguments.
  EXPECT_EQ(r->extra_args, (std::vector<std::string>{"-complevel", "9", "-fast"}));
  EXPECT_EQ(r->version, "0.28.1");
  // The name keeps the session's spelling, not the registered "DOOM2".
  EXPECT_EQ(r->iwad_name, "doom2");
  EXPECT_EQ(r->profile.name, "default");

  // The text file is not passed but must still be there.
  ASSERT_TRUE(fs.Remove(testsupport::HostPath("/d/wads/av/readme.txt")).ok());
  EXPECT_EQ(Build().error().message(), "WAD file missing: " + testsupport::HostPath("/d/wads/av/readme.txt"));
}

// Sessions recorded before engine ids were stored in lower case replay too.
TEST_F(ReplayTest, EngineNamedAsTypedFindsItsInstall) {
  s.snapshot.wad.launch.engine = "DSDA-Doom";
  auto r = Build();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->engine->ID(), "dsda-doom");
  EXPECT_EQ(r->version, "0.28.1");
  EXPECT_EQ(r->extra_args, (std::vector<std::string>{"-complevel", "9", "-fast"}));
}

TEST_F(ReplayTest, GZDoomGetsNoComplevel) {
  // Loads and extends the saved state instead of starting a new one, so the dsda-doom installs
  // stay in place.
  state::State st = *state::Load(fs, paths.StateFile());
  st.AddInstall("gzdoom", {"4.14.0", "", testsupport::HostPath("/d/engines/gzdoom/4.14.0"), ""});
  st.SetCurrent("gzdoom", "4.14.0");
  ASSERT_TRUE(state::Save(fs, paths.StateFile(), st).ok());
  // The session still records 0.28.1, which is not an installed gzdoom version, so the request
  // ends up with gzdoom's current 4.14.0.
  s.snapshot.wad.launch.engine = "gzdoom";
  auto r = Build();
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The snapshot still holds complevel 9; it is left out for this engine while "-fast" is kept.
  EXPECT_EQ(r->extra_args, std::vector<std::string>{"-fast"});
  EXPECT_EQ(r->version, "4.14.0");
}

// Each case breaks one thing in a working setup and expects the message for that thing.
TEST_F(ReplayTest, EachMissingPieceNamesItsRepair) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> breakIt;
    // The expected start of the message; whatever follows it is not compared.
    std::string want;
  };
  const std::vector<Case> cases = {
      {"unknown engine", [](Fixture& t) { t.s.snapshot.wad.launch.engine = "chocolate-doom"; },
       "unknown engine chocolate-doom"},
      {"engine not installed, named by its id",
       [](Fixture& t) {
         t.s.snapshot.wad.launch.engine = "GZDoom";
         t.s.snapshot.wad.launch.complevel.reset();
       },
       "engine gzdoom is not installed (run `gorvik engine install gzdoom`)"},
      {"pinned version gone", [](Fixture& t) { t.s.snapshot.wad.launch.engine_version = "0.26.2"; },
       "dsda-doom@0.26.2 not installed (have current: 0.28.1). Install it, or run `gorvik play av` and choose "
       "\"Update one of these\" to "
       "update the session."},
      {"IWAD not registered", [](Fixture& t) { t.s.snapshot.wad.launch.iwad = "PLUTONIA"; },
       "IWAD PLUTONIA not registered (run `gorvik iwad import <path>`)"},
      {"IWAD file gone", [](Fixture& t) { ASSERT_TRUE(t.fs.Remove(testsupport::HostPath("/d/iwads/doom2.wad")).ok()); },
       "IWAD file missing on disk: " + testsupport::HostPath("/d/iwads/doom2.wad") +
           "; import it again with `gorvik iwad import <path>`"},
      {"no WAD name", [](Fixture& t) { t.s.wad_name = ""; }, "session has no WADName"},
      {"WAD gone from the catalog",
       [](Fixture& t) { ASSERT_TRUE(t.fs.RemoveAll(testsupport::HostPath("/d/wads/av")).ok()); },
       "WAD av no longer in catalog (run `gorvik play av` to search for it, or delete this session with "},
      {"WAD gone, its source known",
       [](Fixture& t) {
         ASSERT_TRUE(t.fs.RemoveAll(testsupport::HostPath("/d/wads/av")).ok());
         // The address contains a space. The message shows it as it is in the sentence, but passes
         // it through sys::shell::Command for the command the player is meant to copy.
         t.s.snapshot.wad.source = "https://example.org/maps/av map.zip";
       },
       "WAD av no longer in catalog (get it again from https://example.org/maps/av map.zip with `" +
           sys::shell::Command({"gorvik", "play", "https://example.org/maps/av map.zip"}) +
           "`, or delete this session with "},
      {"damaged state",
       [](Fixture& t) { ASSERT_TRUE(t.fs.WriteFile(testsupport::HostPath("/d/state.json"), "{", 0644).ok()); },
       "load state: "},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps the damage of one case from reaching the next.
    Fixture t;
    t.Prepare();
    c.breakIt(t);
    auto r = t.Build();
    ASSERT_FALSE(r.ok()) << c.name;
    // Cutting the message to the length of want makes this a prefix test. "load state: ", for
    // example, accepts any parser text after it.
    EXPECT_EQ(r.error().message().substr(0, c.want.size()), c.want) << c.name;
  }
}

TEST_F(ReplayTest, UnpinnedReplayKeepsTheRecordedVersionWhileInstalled) {
  s.engine_version = "0.27.5";
  std::vector<std::string> notices;
  EXPECT_EQ(Build(&notices)->version, "0.27.5");
  EXPECT_TRUE(notices.empty());

  // 0.26.2 is not installed, so the build falls back to the current 0.28.1 and says so in a single
  // notice. The list was still empty after the first build, which is why a size of 1 proves the
  // notice is new.
  s.engine_version = "0.26.2";
  EXPECT_EQ(Build(&notices)->version, "0.28.1");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "note: dsda-doom 0.26.2 recorded with this session is no longer installed; using dsda-doom "
            "0.28.1");
}

TEST_F(ReplayTest, WarnsWhenTheCatalogedArchiveDiffers) {
  wads::Metadata m;
  m.schema_version = 1;
  m.name = "av";
  // The last value is the archive's digest, the one compared with the snapshot's sha256.
  m.source = {"idgames", "https://m/av.zip", "bbbb"};
  ASSERT_TRUE(wads::Save(fs, paths.WADFile("av"), m).ok());
  std::vector<std::string> notices;
  // Same digest in another case: "BBBB" against "bbbb" counts as unchanged.
  s.snapshot.wad.sha256 = "BBBB";
  ASSERT_TRUE(Build(&notices).ok());
  EXPECT_TRUE(notices.empty());

  // A digest that really differs adds a notice, but the replay still succeeds.
  s.snapshot.wad.sha256 = "aaaa";
  ASSERT_TRUE(Build(&notices).ok());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("the files of av changed since this session was recorded"), std::string::npos);
}

TEST_F(ReplayTest, StatusBarFromTheSnapshotAndTheDefaults) {
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/c"), 0755).ok());
  // Sets a default for all engines and another for dsda-doom; only the file of the second is put
  // in the store below.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/c/config.toml"),
                           "statusbar_default = \"global.wad\"\n[status_bar_by_engine]\n\"dsda-doom\" = \"wide.wad\"\n",
                           0644)
                  .ok());
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/statusbars"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/statusbars/wide.wad"), "PWAD", 0644).ok());
  EXPECT_EQ(Build()->status_bar_wad,
            testsupport::HostPath("/d/statusbars/wide.wad"));  // the global default is not in the store

  // "None" in the snapshot turns the status bar off even though the configuration has a default
  // for this engine.
  s.snapshot.wad.launch.statusbar = "None";
  EXPECT_EQ(Build()->status_bar_wad, "");
  // A status bar named by the snapshot must exist in the store. If it is gone the build fails and
  // does not fall back to the configured default.
  s.snapshot.wad.launch.statusbar = "gone.wad";
  EXPECT_EQ(Build().error().message(),
            "status bar \"gone.wad\" not found in store (" + testsupport::HostPath("/d/statusbars/gone.wad") + ")");
}

}  // namespace
}  // namespace gorvik::sessions
