/*
 * Pins down what planning a launch yields: the exact argument vector, the install and
 * configuration path chosen, the rendered text and the wording of each refusal. A test adjusts the
 * fixture's state file, its files or the results of its two hooks, then plans through a launcher
 * from NewLauncher and compares the plan or the error. The stub engine keeps the expected
 * arguments short; the DSDA-Doom adapter is used where save directories, linked binaries or UDMF
 * maps matter. State and hook results live in the fixture, so a change made by one table case
 * carries into the next unless it is set again.
 */
#include <gtest/gtest.h>
#include "tests/support/hostpath.h"

#include <functional>

#include "client/internal/launcher/fixture_test.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/wadfile/wadfile.h"

namespace gorvik::launcher {
namespace {

using Strings = std::vector<std::string>;

class PlanTest : public LauncherFixture {};

// The whole vector is compared, so an added, lost or moved argument fails here. The hook's WAD
// must open the "-file" group, the requested ones follow in their order and the status bar closes
// it.
TEST_F(PlanTest, DsdaArgvCarriesGeneratedAndRequestedWadsInOrder) {
  auto builtin = profiles::Builtin();
  ASSERT_TRUE(builtin.ok()) << builtin.error().message();
  synthResult = {testsupport::HostPath("/derived/quiet-plasma-aaaa-50.wad"), true};
  Request req;
  req.engine = &dsda;
  req.profile = *builtin;
  req.iwad_name = "doom2";  // registered as DOOM2
  req.pwads = {testsupport::HostPath("/wads/a.wad"), testsupport::HostPath("/wads/b.wad")};
  req.dehs = {testsupport::HostPath("/wads/a.deh")};
  req.status_bar_wad = testsupport::HostPath("/bars/wide.wad");
  // Neither word belongs to a "-file" group, so both must come out untouched at the very end,
  // after "-deh".
  req.extra_args = {"x", "y"};

  auto p = NewLauncher().DryRun(sys::Context(), req);
  ASSERT_TRUE(p.ok()) << p.error().message();
  // The path ends in the IWAD and the two requested PWADs. The quiet-plasma and status-bar WADs
  // add no part to it, so switching either on or off leaves the player's saves where they are.
  const std::string save = testsupport::HostPath("/home/player/.local/share/dsda-doom/dsda_doom_data/doom2/a/b");
  EXPECT_EQ(p->argv,
            (Strings{dsda.BinaryPath({"0.29.0", kDsdaDir}), "-iwad", testsupport::HostPath("/data/iwads/doom2.wad"),
                     "-config", testsupport::HostPath("/eng/dsda/0.29.0/dsda-doom.cfg"), "-hud",
                     testsupport::HostPath("/eng/dsda/0.29.0/gorvik.hud"), "-save", save, "-file",
                     testsupport::HostPath("/derived/quiet-plasma-aaaa-50.wad"), testsupport::HostPath("/wads/a.wad"),
                     testsupport::HostPath("/wads/b.wad"), testsupport::HostPath("/bars/wide.wad"), "-deh",
                     testsupport::HostPath("/wads/a.deh"), "x", "y"}));
  EXPECT_EQ(p->iwad_path, testsupport::HostPath("/data/iwads/doom2.wad"));
  EXPECT_EQ(p->config_path, testsupport::HostPath("/eng/dsda/0.29.0/dsda-doom.cfg"));
  EXPECT_EQ(p->save_dir, save);
  // Earlier launches that counted the generated PWADs among the PWADs (3),
  // and the same four directories under the engine's other root.
  EXPECT_EQ(p->save_migrate_from.size(), 7u);
  ASSERT_EQ(p->configs.size(), 2u);
  EXPECT_EQ(p->configs[0].name, "dsda-doom.cfg");
  // One call only, with the resolved path of the IWAD and not its registered name; 0.5 is the
  // factor the built-in profile sets.
  EXPECT_EQ(synthCalls, Strings{testsupport::HostPath("/data/iwads/doom2.wad") + " 0.500000"});
  // A dry run reads but never writes.
  EXPECT_EQ(fs.Log(), Strings{});
  EXPECT_EQ(exec.Calls().size(), 0u);
}

// Each case gives the arguments expected after the IWAD's path. The factor is set for all of them,
// so the hook runs every time and applied alone decides whether its WAD joins the list.
TEST_F(PlanTest, ArgumentGroupsAppearOnlyWhenTheyHaveMembers) {
  struct Case {
    const char* name;
    std::function<void(Request&)> setup;
    bool applied;
    Strings tail;  // after "-iwad <path>"
  } cases[] = {
      {"one DEH only", [](Request& r) { r.dehs = {"p.deh"}; }, false, {"-deh", "p.deh"}},
      {"nothing", [](Request&) {}, false, {}},
      {"status bar only", [](Request& r) { r.status_bar_wad = "sb.wad"; }, false, {"-file", "sb.wad"}},
      {"quiet plasma only", [](Request&) {}, true, {"-file", testsupport::HostPath("/derived/qp.wad")}},
      {"extra args only",
       [](Request& r) {
         r.extra_args = {"-warp", "1"};
       },
       false,
       {"-warp", "1"}},
      // Engines take only one "-file" group: the caller's files join gorvik's.
      {"caller's -file groups merge after gorvik's files",
       [](Request& r) {
         r.pwads = {"a.wad"};
         r.status_bar_wad = "sb.wad";
         r.dehs = {"p.deh"};
         // Two groups with an option between them: x.wad and y.wad come from the first and z.wad
         // from the second, while "-warp" and "1" are left over. The files go behind sb.wad in the
         // single group, and the leftovers move behind "-deh p.deh".
         r.extra_args = {"-file", "x.wad", "y.wad", "-warp", "1", "-file", "z.wad"};
       },
       true,
       {"-file", testsupport::HostPath("/derived/qp.wad"), "a.wad", "sb.wad", "x.wad", "y.wad", "z.wad", "-deh",
        "p.deh", "-warp", "1"}},
      {"caller's -file alone",
       [](Request& r) {
         r.extra_args = {"-skill", "4", "-file", "x.wad"};
       },
       false,
       {"-file", "x.wad", "-skill", "4"}},
      {"an empty -file group disappears",
       [](Request& r) {
         // "-nomonsters" closes the group before it has a file. With no other WAD the file list is
         // empty, so no "-file" may be emitted: a bare one would be an argument without a value.
         r.extra_args = {"-file", "-nomonsters"};
       },
       false,
       {"-nomonsters"}},
  };
  for (const Case& c : cases) {
    // When not applied the path is empty too; had GetPlan ignored the flag, an empty file name
    // would show up after "-file".
    synthResult = {c.applied ? testsupport::HostPath("/derived/qp.wad") : "", c.applied};
    Request req = StubRequest();
    req.profile.audio.quiet_plasma = 0.5;
    c.setup(req);
    auto p = NewLauncher().GetPlan(req);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error().message();
    Strings want = {testsupport::HostPath("/eng/stub/1.0/stub"), "-iwad",
                    testsupport::HostPath("/data/iwads/doom2.wad")};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(p->argv, want) << c.name;
    // The stub has no save-directory face.
    EXPECT_EQ(p->save_dir, "") << c.name;
    EXPECT_EQ(p->save_migrate_from, Strings{}) << c.name;
  }
}

// The launcher does have the hook here, but the stub request sets no factor. A profile that leaves
// quiet plasma alone must cost no synthesis.
TEST_F(PlanTest, QuietPlasmaHookRunsOnlyWhenTheProfileSetsAFactor) {
  auto p = NewLauncher().GetPlan(StubRequest());
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_TRUE(synthCalls.empty());
}

TEST_F(PlanTest, ProbedResolutionFillsAnOpenProfileOnly) {
  struct Case {
    const char* name;
    std::string profileRes;
    Result<std::string> probed;
    std::string want;
  } cases[] = {
      {"probe fills", "", std::string("2560x1440"), "2560x1440"},
      {"probe fails", "", Error::New("no display"), ""},
      {"probe empty", "", std::string(""), ""},
      {"profile wins", "800x600", std::string("2560x1440"), "800x600"},
  };
  for (const Case& c : cases) {
    // The hook refers to the case of this iteration, so it is replaced at the start of each one.
    probe = [&c] { return c.probed; };
    Request req = StubRequest();
    req.profile.video.resolution = c.profileRes;
    auto p = NewLauncher().GetPlan(req);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error().message();
    // The stub writes the profile's resolution into its file, which shows the value the adapter
    // was handed. A failed and an empty probe both give "resolution " with nothing after it, and
    // planning still succeeds.
    EXPECT_EQ(p->configs[0].contents, "resolution " + c.want + "\nvolume 5\n") << c.name;
  }
  // Without a probe the resolution stays open.
  Launcher bare(fs, exec, kState, kIWADs);
  auto p = bare.GetPlan(StubRequest());
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->configs[0].contents, "resolution \nvolume 5\n");
}

// One case for each refusal, in roughly the order GetPlan reaches them. Messages are compared
// whole, because they carry the command the player is told to run.
TEST_F(PlanTest, EachStepFailsWithItsOwnMessage) {
  // Edits the state file and not an object in memory, since GetPlan loads the index afresh.
  // ASSERT_TRUE leaves only this lambda, so a failed update is reported but the case runs on.
  auto editState = [this](const std::function<void(state::State&)>& change) {
    ASSERT_TRUE(state::Update(fs, kState, [&](state::State& s) {
                  change(s);
                  return Error();
                }).ok());
  };
  struct Case {
    const char* name;
    std::function<void(Request&)> setup;
    std::string want;
  } cases[] = {
      {"no engine", [](Request& r) { r.engine = nullptr; }, "launcher: nil engine"},
      {"no IWAD", [](Request& r) { r.iwad_name = ""; }, "launcher: IWAD not specified (set --iwad or default_iwad)"},
      {"invalid profile", [](Request& r) { r.profile.gameplay.death_use_action = "explode"; },
       "launcher: profile gameplay.death_use_action: invalid value \"explode\" (want \"default\", \"nothing\", "
       "\"reload\")"},
      {"invalid override block", [](Request& r) { r.profile.engine_overrides["stub"].raw = "bad\n"; },
       "launcher: engine_overrides.stub: 1: bad line"},
      {"not installed", [&](Request&) { editState([](state::State& s) { s.engines.erase("stub"); }); },
       "launcher: engine stub is not installed (run `gorvik engine install stub`)"},
      {"no current version", [&](Request&) { editState([](state::State& s) { s.SetCurrent("stub", ""); }); },
       "launcher: no version specified and no current pointer for stub"},
      {"version compared exactly", [](Request& r) { r.version = "v1.0"; }, "launcher: stub@v1.0 is not installed"},
      {"install without a path",
       [&](Request&) { editState([](state::State& s) { s.engines["stub"].versions[0].path = ""; }); },
       "launcher: stub@1.0 is not installed"},
      {"IWAD not registered", [](Request& r) { r.iwad_name = "TNT"; },
       "launcher: IWAD TNT not registered (run `gorvik iwad import <path>`)"},
      {"IWAD file gone", [&](Request&) { ASSERT_TRUE(fs.Remove(testsupport::HostPath("/data/iwads/doom2.wad")).ok()); },
       "launcher: IWAD file missing on disk: " + testsupport::HostPath("/data/iwads/doom2.wad") +
           "; import it again with `gorvik iwad import <path>`"},
      {"render fails", [&](Request&) { stub.renderErr = Error::New("no template"); },
       "launcher: render config: no template"},
      {"quiet plasma fails",
       [&](Request& r) {
         // Without a factor the hook would not be called and its error would never surface.
         r.profile.audio.quiet_plasma = 0.25;
         synthErr = Error::New("read IWAD: truncated");
       },
       "launcher: quiet-plasma synth: read IWAD: truncated"},
      {"build args fails", [&](Request&) { stub.buildErr = Error::New("bad skill"); },
       "launcher: build args: bad skill"},
  };
  for (const Case& c : cases) {
    // Cases erase the engine, blank its path or delete the IWAD, so the fixture is built anew for
    // each. Otherwise the first such case would decide the message of all that follow.
    SetUp();
    // Injected errors are cleared by hand as well. A leftover render error, for instance, would
    // hide the quiet-plasma one, because rendering comes first.
    stub.renderErr = stub.buildErr = synthErr = Error();
    Request req = StubRequest();
    c.setup(req);
    auto p = NewLauncher().GetPlan(req);
    ASSERT_FALSE(p.ok()) << c.name;
    EXPECT_EQ(p.error().message(), c.want) << c.name;
  }
}

// Works in three stages: a bad block for another engine is ignored; with a damaged state file the
// load error appears; with a bad block for the launched engine added, that block's error wins
// although the state is still damaged.
TEST_F(PlanTest, OverrideBlocksAreCheckedOnlyForTheLaunchedEngineAndBeforeTheState) {
  Request req = StubRequest();
  req.profile.engine_overrides["gzdoom"].raw = "bad\n";
  auto p = NewLauncher().GetPlan(req);
  EXPECT_TRUE(p.ok()) << p.error().message();

  ASSERT_TRUE(fs.WriteFile(kState, "{ damaged", 0644).ok());
  auto damaged = NewLauncher().GetPlan(req);
  ASSERT_FALSE(damaged.ok());
  EXPECT_TRUE(strs::HasPrefix(damaged.error().message(), "state.Load")) << damaged.error().message();

  // The state file stays damaged on purpose: getting the override's message now proves the block
  // is checked before the index is read.
  req.profile.engine_overrides["stub"].raw = "bad\n";
  p = NewLauncher().GetPlan(req);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(), "launcher: engine_overrides.stub: 1: bad line");
}

TEST_F(PlanTest, RequestedVersionPicksItsInstall) {
  ASSERT_TRUE(state::Update(fs, kState, [](state::State& s) {
                s.AddInstall("stub", {"2.0", "2026-02-01T00:00:00Z", testsupport::HostPath("/eng/stub/2.0"), ""});
                return Error();
              }).ok());
  Request req = StubRequest();
  req.version = "2.0";
  auto p = NewLauncher().GetPlan(req);
  ASSERT_TRUE(p.ok()) << p.error().message();
  // The binary and the configuration path must both move to the 2.0 directory; mixing two installs
  // would run one version on the other's settings.
  EXPECT_EQ(p->argv[0], testsupport::HostPath("/eng/stub/2.0/stub"));
  EXPECT_EQ(p->config_path, testsupport::HostPath("/eng/stub/2.0/stub.cfg"));
}

TEST_F(PlanTest, LinkedVersionRunsItsBinaryAndRendersForItsVersion) {
  ASSERT_TRUE(state::Update(fs, kState, [](state::State& s) {
                // The fourth field, the binary's own path, is what makes a version a linked one.
                // The third remains the directory for gorvik's files.
                s.AddInstall("dsda-doom", {"0.25.6", "2026-02-01T00:00:00Z", testsupport::HostPath("/eng/dsda/0.25.6"),
                                           testsupport::HostPath("/usr/games/dsda-doom")});
                return Error();
              }).ok());
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/usr/games"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/dsda-doom"), "ELF", 0755).ok());
  auto builtin = profiles::Builtin();
  ASSERT_TRUE(builtin.ok());
  Request req = StubRequest();
  req.engine = &dsda;
  req.profile = *builtin;
  req.version = "0.25.6";
  auto p = NewLauncher().GetPlan(req);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->argv[0], testsupport::HostPath("/usr/games/dsda-doom"));
  EXPECT_EQ(p->config_path, testsupport::HostPath("/eng/dsda/0.25.6/dsda-doom.cfg"));
  // Index 6 is the value of "-hud": the binary is 0, "-iwad" and its path 1 and 2, "-config" and
  // its path 3 and 4, "-hud" itself 5. It stays in gorvik's directory although the binary runs
  // from elsewhere.
  EXPECT_EQ(p->argv[6], testsupport::HostPath("/eng/dsda/0.25.6/gorvik.hud"));
  ASSERT_EQ(p->configs.size(), 2u);
  EXPECT_FALSE(strs::Contains(p->configs[1].contents, "free_text"));

  // The downloaded 0.29.0 gets the full lump.
  req.version = "";
  p = NewLauncher().GetPlan(req);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->argv[0], dsda.BinaryPath({"0.29.0", kDsdaDir}));
  EXPECT_TRUE(strs::Contains(p->configs[1].contents, "free_text"));

  // The linked binary gone: both ways out are named, before anything is rendered.
  ASSERT_TRUE(fs.Remove(testsupport::HostPath("/usr/games/dsda-doom")).ok());
  req.version = "0.25.6";
  p = NewLauncher().GetPlan(req);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(), "launcher: dsda-doom@0.25.6 is linked to " +
                                     testsupport::HostPath("/usr/games/dsda-doom") +
                                     ", which is gone: link it again where it is now with `gorvik engine link "
                                     "dsda-doom <path>`, or remove it with `gorvik engine uninstall dsda-doom@0.25.6`");
}

// DSDA-Doom 0.25.6 refuses UDMF maps and exits 255; the plan says so first
// and names what runs them. 0.29 runs the "zdoom" and "dsda" namespaces.
TEST_F(PlanTest, UDMFMapsGoOnlyToAnEngineVersionThatRunsThem) {
  ASSERT_TRUE(state::Update(fs, kState, [](state::State& s) {
                s.AddInstall("dsda-doom", {"0.25.6", "2026-02-01T00:00:00Z", testsupport::HostPath("/eng/dsda/0.25.6"),
                                           testsupport::HostPath("/usr/games/dsda-doom")});
                return Error();
              }).ok());
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/usr/games"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/dsda-doom"), "ELF", 0755).ok());
  // Writes the smallest WAD that counts as holding a UDMF map: an empty MAP01 marker followed by a
  // TEXTMAP lump that declares the namespace.
  const auto udmf = [&](const std::string& path, const std::string& ns) {
    ASSERT_TRUE(wadfile::WritePWAD(fs, path, {{"MAP01", ""}, {"TEXTMAP", "namespace = \"" + ns + "\";\n"}}).ok());
  };
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/wads"), 0755).ok());
  udmf(testsupport::HostPath("/wads/zmap.wad"), "zdoom");
  udmf(testsupport::HostPath("/wads/dmap.wad"), "doom");
  // The namespace and the version both decide. "zdoom" is refused by 0.25.6 but planned for
  // 0.29.0, so its message also offers the newer release; "doom" is refused by 0.29.0 as well, so
  // there only GZDoom is named.
  const struct {
    const char* version;
    std::string pwad;
    const char* want;  // "" = plans
  } cases[] = {
      {"0.25.6", testsupport::HostPath("/wads/zmap.wad"),
       "launcher: zmap.wad: it holds UDMF maps (namespace \"zdoom\") that DSDA-Doom 0.25.6 cannot run; play it with "
       "GZDoom (--engine gzdoom) or DSDA-Doom 0.29 or later (`gorvik engine install dsda-doom`)"},
      {"0.29.0", testsupport::HostPath("/wads/zmap.wad"), ""},
      {"0.29.0", testsupport::HostPath("/wads/dmap.wad"),
       "launcher: dmap.wad: it holds UDMF maps (namespace \"doom\") that DSDA-Doom cannot run; play it with GZDoom "
       "(--engine gzdoom)"},
  };
  for (const auto& c : cases) {
    Request req = StubRequest();
    req.engine = &dsda;
    req.version = c.version;
    req.pwads = {c.pwad};
    auto p = NewLauncher().GetPlan(req);
    // Success is compared as an empty string, so one check covers both outcomes and an unexpected
    // refusal prints its message.
    EXPECT_EQ(p.ok() ? "" : p.error().message(), c.want) << c.version << " " << c.pwad;
  }
  // Other engines take every map.
  Request req = StubRequest();
  // This is the same WAD that DSDA-Doom 0.29.0 refused above, so the refusal must come from the
  // adapter and not from the launcher itself.
  req.pwads = {testsupport::HostPath("/wads/dmap.wad")};
  EXPECT_TRUE(NewLauncher().GetPlan(req).ok());
}

}  // namespace
}  // namespace gorvik::launcher
