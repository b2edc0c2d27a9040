/*
 * Runs launches from request to session result over an in-memory file system, with a fake engine
 * that rewrites its configuration file instead of a real process. A launch writes the rendered
 * configuration, starts the fake, and compares the file left at exit with what was handed over.
 * Launches inside one test share the file system, so the configuration, backup and last-run record
 * that one leaves decide what the next reports, and their order matters. Other tests inject file
 * or start errors and check the exact message and what remains on disk. The line diff is tested on
 * plain strings, without a launch.
 */
#include <gtest/gtest.h>
#include "tests/support/hostpath.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "client/internal/launcher/fixture_test.h"
#include "client/internal/profiles/resolve.h"

namespace gorvik::launcher {
namespace {

using Strings = std::vector<std::string>;
using configdiff::Entry;
using configdiff::Kind;

const std::string kCfg = testsupport::HostPath("/eng/stub/1.0/stub.cfg");

// A process seam that counts waits; on exit the "engine" runs onExit.
class CountingExec : public sys::Exec {
 public:
  // Reports back to the exec that made it through a plain pointer, so the CountingExec has to
  // outlive its processes; tests declare it before the engine handle for that reason.
  class Proc : public sys::Process {
   public:
    explicit Proc(CountingExec* owner) : owner_(owner) {}
    int PID() const override { return 4242; }
    Error Wait() override {
      ++owner_->waits;
      // The pause keeps the first wait open long enough for other threads to arrive while it is
      // still running.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Runs before Wait returns, so the file it writes is already in place when Engine::Wait
      // takes its diff.
      if (owner_->onExit) owner_->onExit();
      return owner_->exitErr;
    }

   private:
    CountingExec* owner_;
  };

  // The launcher starts engines through Spawn; a launch that came through here would fail with
  // this message.
  Error Run(const sys::Context&, const std::vector<std::string>&, const sys::ProcIO&) override {
    return Error::New("not used");
  }
  Result<std::unique_ptr<sys::Process>> Spawn(const sys::Context&, const std::vector<std::string>&,
                                              const sys::ProcIO&) override {
    // A default Error counts as success, so a start fails only when a test has set startErr.
    if (!startErr.ok()) return startErr;
    return std::unique_ptr<sys::Process>(new Proc(this));
  }

  // Atomic because callers on several threads could each reach Proc::Wait if Engine::Wait did not
  // hold them to one.
  std::atomic<int> waits{0};
  std::function<void()> onExit;
  Error exitErr, startErr;
};

// Fixture whose fake engine takes its orders from the command line: a test passes extra arguments,
// and the handler turns them into lines of the configuration file.
class RunTest : public LauncherFixture {
 protected:
  // The stand-in engine rewrites its configuration with the volume given
  // as "vol=N" and the keys given as "add=K".
  void SetUp() override {
    LauncherFixture::SetUp();
    // The handler reads engineExit through this at the time it runs, so a test can change the exit
    // between two launches without setting a new handler.
    exec.SetHandler([this](const Strings& argv, const sys::ProcIO& io) -> Error {
      seenOut = io.out;
      seenErr = io.err;
      // Matches the resolution line the launcher renders, so resolution stays out of the expected
      // diffs and only vol= and add= produce entries.
      std::string cfg = "resolution \n";
      for (const std::string& a : argv) {
        // "vol=6" becomes "volume 6" and "add=fov" becomes "fov 1"; arguments without these
        // prefixes, such as -iwad, are passed over.
        if (strs::HasPrefix(a, "vol=")) cfg += "volume " + a.substr(4) + "\n";
        if (strs::HasPrefix(a, "add=")) cfg += a.substr(4) + " 1\n";
      }
      // Writes only to a stream a test supplied; with the default std::cout it stays silent.
      if (io.out && io.out != &std::cout) *io.out << "engine ran\n";
      if (Error e = fs.WriteFile(kCfg, cfg, 0644); !e.ok()) return e;
      // Returned after the file is written, so a failing exit still leaves a changed configuration
      // to diff.
      return engineExit;
    });
  }

  // Launches the stub engine and returns once the session has ended. The extra arguments land at
  // the end of argv, where the handler finds them.
  std::pair<SessionResult, Error> LaunchWith(const Strings& extra) {
    Request req = StubRequest();
    req.extra_args = extra;
    return NewLauncher().Launch(sys::Context(), req);
  }

  // Kept to compare addresses: they show which stream the launcher passed on, not what was written
  // to it.
  std::ostream* seenOut = nullptr;
  std::ostream* seenErr = nullptr;
  Error engineExit;
};

TEST_F(RunTest, TheDiffComparesWithWhatTheEngineWasHanded) {
  // The first launch has no earlier file, but the engine was still handed
  // the rendered one (volume 5).
  auto [first, err] = LaunchWith({"vol=6"});
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(first.diff, (std::vector<Entry>{{"volume", "5", "6", Kind::kChanged}}));
  EXPECT_EQ(first.snapshot_warning, "");
  // With no file before the launch, SnapshotPre has nothing to copy and gives no warning.
  EXPECT_FALSE(fs.Exists(std::string(kCfg) + ".gorvik-pre"));
  EXPECT_FALSE(fs.Exists(std::string(kCfg) + ".gorvik-backup"));
  EXPECT_EQ(exec.Calls(), (std::vector<Strings>{{testsupport::HostPath("/eng/stub/1.0/stub"), "-iwad",
                                                 testsupport::HostPath("/data/iwads/doom2.wad"), "vol=6"}}));
  EXPECT_EQ(seenOut, &std::cout);
  EXPECT_EQ(seenErr, &std::cerr);

  // The engine left volume 6, but was handed 5 again: 5 -> 7 is this
  // session's change.
  auto [second, err2] = LaunchWith({"vol=7", "add=fov"});
  ASSERT_TRUE(err2.ok()) << err2.message();
  const std::string engineWrote = "resolution \nvolume 6\n";
  // The copy is taken before the rendered file replaces the engine's, so it holds volume 6 and not
  // the 5 that was handed over.
  EXPECT_EQ(fs.Files()[std::string(kCfg) + ".gorvik-pre"], engineWrote);
  EXPECT_EQ(fs.Files()[std::string(kCfg) + ".gorvik-backup"], engineWrote);
  EXPECT_EQ(second.snapshot_warning, "");
  // fov is no rendered setting; it is reported because the first run ended cleanly and its record
  // still equals the file found now.
  EXPECT_EQ(second.diff, (std::vector<Entry>{{"fov", "", "1", Kind::kAdded}, {"volume", "5", "7", Kind::kChanged}}));

  // The backup stays the first file; the copy before launch follows every
  // launch.
  auto [third, err3] = LaunchWith({"vol=8"});
  ASSERT_TRUE(err3.ok()) << err3.message();
  EXPECT_EQ(fs.Files()[std::string(kCfg) + ".gorvik-backup"], engineWrote);
  EXPECT_EQ(fs.Files()[std::string(kCfg) + ".gorvik-pre"], "resolution \nvolume 7\nfov 1\n");
  // The second run left "fov 1" and this one did not write it, yet no removal shows: the baseline
  // is the handed file, which never had fov.
  EXPECT_EQ(third.diff, (std::vector<Entry>{{"volume", "5", "8", Kind::kChanged}}));
}

// Over a file the engine did not leave after a clean run of ours (the
// player's own, or one a killed engine never rewrote) only the rendered
// settings are compared: the engine may rewrite the others on load.
TEST_F(RunTest, OtherSettingsCountOnlyOverTheEnginesOwnFile) {
  // A file without a last-run record beside it, so it does not count as the engine's own.
  ASSERT_TRUE(fs.WriteFile(kCfg, "resolution \nvolume 5\n", 0644).ok());
  auto [first, err] = LaunchWith({"vol=6", "add=fov"});
  ASSERT_TRUE(err.ok()) << err.message();
  // fov was added as well, but NarrowReport drops it: it is neither rendered nor found over the
  // engine's own file.
  EXPECT_EQ(first.diff, (std::vector<Entry>{{"volume", "5", "6", Kind::kChanged}}));

  // Over its own file every setting counts.
  auto [second, err2] = LaunchWith({"vol=6", "add=gamma"});
  ASSERT_TRUE(err2.ok()) << err2.message();
  EXPECT_EQ(second.diff, (std::vector<Entry>{{"gamma", "", "1", Kind::kAdded}, {"volume", "5", "6", Kind::kChanged}}));

  // A run that did not end cleanly leaves no record of the engine's own file.
  engineExit = Error::New("exit status 255");
  (void)LaunchWith({"vol=6", "add=fov"});
  engineExit = Error();
  // The failed run left "volume 6, fov 1" while the record still holds "volume 6, gamma 1" from
  // the clean run before it. The two differ, so gamma is dropped. The failed run has to add
  // another key than the clean one, or the texts would match.
  auto [after, err3] = LaunchWith({"vol=6", "add=gamma"});
  ASSERT_TRUE(err3.ok()) << err3.message();
  EXPECT_EQ(after.diff, (std::vector<Entry>{{"volume", "5", "6", Kind::kChanged}}));
}

// DSDA-Doom is handed its last file with the rendered settings laid over it:
// what the player set elsewhere stays, the profile's values win, and only
// what changes during the session is reported.
TEST_F(RunTest, LayeredConfigurationKeepsThePlayersOtherSettings) {
  auto builtin = profiles::Builtin();
  ASSERT_TRUE(builtin.ok());
  const std::string cfg = std::string(kDsdaDir) + testsupport::HostSuffix("/dsda-doom.cfg");
  ASSERT_TRUE(fs.WriteFile(cfg, "mouse_sensitivity_horiz        20\nhud_displayed                  0\n", 0644).ok());
  std::string handed;
  std::string change;  // "key value" the engine sets before writing back
  // Notes the file as handed over, then writes it back with change appended. While change is empty
  // the file stays as it was, and the diff has to be empty too.
  exec.SetHandler([&](const Strings&, const sys::ProcIO&) -> Error {
    auto now = fs.ReadFile(cfg);
    if (!now.ok()) return now.error();
    handed = *now;
    return fs.WriteFile(cfg, *now + change, 0644);
  });
  Request req = StubRequest();
  req.engine = &dsda;
  req.profile = *builtin;

  auto [quiet, err] = NewLauncher().Launch(sys::Context(), req);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_TRUE(quiet.diff.empty()) << quiet.diff.size();
  // The file's own lines in place, the profile's value in its line; what
  // the file lacks after them.
  EXPECT_TRUE(strs::HasPrefix(handed, "mouse_sensitivity_horiz        10\nhud_displayed                  0\n"))
      << handed;
  // Searches for the old value with its column padding, so a 20 elsewhere in the file is less
  // likely to match.
  EXPECT_FALSE(strs::Contains(handed, "        20")) << handed;
  EXPECT_TRUE(strs::Contains(handed, "\nmouse_sensitivity_mlook 10\n")) << handed;
  EXPECT_FALSE(strs::Contains(handed, "Generated by Gorvik")) << handed;

  // Appended after the existing lines, so both keys now stand twice in the file; the expected diff
  // takes the later value of each.
  change = "hud_displayed 1\nmouse_sensitivity_horiz 25\n";
  auto [changed, err2] = NewLauncher().Launch(sys::Context(), req);
  ASSERT_TRUE(err2.ok()) << err2.message();
  // The mouse setting starts from the profile's 10, not the player's 20, because the baseline is
  // the layered file. The quiet run ended cleanly, so settings outside the profile would count
  // here as well.
  EXPECT_EQ(changed.diff, (std::vector<Entry>{{"hud_displayed", "0", "1", Kind::kChanged},
                                              {"mouse_sensitivity_horiz", "10", "25", Kind::kChanged}}));
}

// The first launch of a version starts from the settings the player's own
// DSDA-Doom reads, says so once, and never writes to that file.
TEST_F(RunTest, TheFirstLaunchStartsFromThePlayersOwnFileAndNeverWritesIt) {
  auto builtin = profiles::Builtin();
  ASSERT_TRUE(builtin.ok());
  const std::string theirs = testsupport::HostPath("/home/player/.dsda-doom/dsda-doom.cfg");
  // Has \r\n line ends on purpose, to show below which lines are carried over byte for byte.
  const std::string player =
      "screen_resolution              \"1920x1080\"\r\n"
      "default_compatibility_level    2\r\n"
      "input_fire                     0 0 -1 | 157 0 22 | 157 0 22\r\n";
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/home/player/.dsda-doom"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(theirs, player, 0644).ok());
  const std::string cfg = std::string(kDsdaDir) + testsupport::HostSuffix("/dsda-doom.cfg");
  std::string handed;
  exec.SetHandler([&](const Strings&, const sys::ProcIO&) -> Error {
    auto now = fs.ReadFile(cfg);
    if (!now.ok()) return now.error();
    handed = *now;
    // The engine rewrites what it read on load (a player's value it
    // normalises is no change of the player's).
    return fs.WriteFile(cfg, *now + "mapcolor_back 247\n", 0644);
  });
  Request req = StubRequest();
  req.engine = &dsda;
  req.profile = *builtin;
  // Differs from the player's 1920x1080, so exactly one visible line of their file has to change.
  req.profile.video.resolution = "640x480";
  std::ostringstream out;
  req.out = &out;

  auto dry = NewLauncher().DryRun(sys::Context(), req);
  ASSERT_TRUE(dry.ok()) << dry.error().message();
  EXPECT_EQ(dry->player_config, theirs);
  std::ostringstream shown;
  // With false the dry run prints the changes against the player's file rather than the whole
  // file, hence the --full hint expected below.
  WriteDryRun(shown, fs, *dry, false);
  EXPECT_TRUE(strs::Contains(shown.str(), "Starting from your settings in " + theirs + "\n")) << shown.str();
  EXPECT_TRUE(strs::Contains(shown.str(), "(changes to " + theirs +
                                              "; --full shows the whole file) ===\n@@ line 1 @@\n"
                                              "- screen_resolution              \"1920x1080\"\n"
                                              "+ screen_resolution              \"640x480\"\n"))
      << shown.str();
  EXPECT_FALSE(fs.Exists(cfg));

  auto [first, err] = NewLauncher().Launch(sys::Context(), req);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(out.str(), "Starting from your settings in " + theirs + "\n");
  // Only the replaced line ends in a plain \n; the untouched ones keep the player's \r\n.
  EXPECT_TRUE(strs::HasPrefix(handed,
                              "screen_resolution              \"640x480\"\n"
                              "default_compatibility_level    2\r\n"
                              "input_fire                     0 0 -1 | 157 0 22 | 157 0 22\r\n"))
      << handed;
  // mapcolor_back was added by the engine, but there was no earlier file of its own and the
  // profile does not render the key, so it is left out.
  EXPECT_TRUE(first.diff.empty()) << first.diff.front().key;
  EXPECT_EQ(fs.Files()[theirs], player);
  // Nothing stood at gorvik's path before this launch, so there was nothing to back up.
  EXPECT_FALSE(fs.Exists(cfg + ".gorvik-backup"));
  // Spawn stores the path with a newline after it; StartedFrom has to give it back without.
  EXPECT_EQ(StartedFrom(fs, cfg), theirs);

  // From then on gorvik's own file carries the settings: said once.
  out.str("");
  auto [second, err2] = NewLauncher().Launch(sys::Context(), req);
  ASSERT_TRUE(err2.ok()) << err2.message();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(fs.Files()[theirs], player);
  // An empty player_config is what keeps Spawn from printing the line again.
  EXPECT_EQ(NewLauncher().DryRun(sys::Context(), req)->player_config, "");
}

TEST(LineDiff, ShowsWhatGoesAndWhatComes) {
  EXPECT_EQ(LineDiff("a\nb\nc\n", "a\nb\nc\n"), std::vector<DiffLine>{});
  EXPECT_EQ(LineDiff("a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\nd\r\n"),
            (std::vector<DiffLine>{{2, '-', "b"}, {2, '+', "B"}, {4, '+', "d"}}));
  EXPECT_EQ(LineDiff("x\ny\n", "y\n"), (std::vector<DiffLine>{{1, '-', "x"}}));
  // An empty text has no lines, so no removed blank line is reported.
  EXPECT_EQ(LineDiff("", "n\n"), (std::vector<DiffLine>{{1, '+', "n"}}));
}

TEST_F(RunTest, TheFirstLaunchKeepsTheSaveRootADryRunDoesNot) {
  auto builtin = profiles::Builtin();
  ASSERT_TRUE(builtin.ok());
  Request req = StubRequest();
  req.engine = &dsda;
  req.profile = *builtin;
  const std::string record = std::string(kDsdaDir) + testsupport::HostSuffix("/gorvik-save-root");
  auto dry = NewLauncher().DryRun(sys::Context(), req);
  ASSERT_TRUE(dry.ok()) << dry.error().message();
  // The plan already names where the record would go; writing it is left to the launch.
  EXPECT_EQ(dry->save_root_record, record);
  EXPECT_FALSE(fs.Exists(record));

  auto [res, err] = NewLauncher().Launch(sys::Context(), req);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(fs.Files()[record], testsupport::HostPath("/home/player/.local/share/dsda-doom/dsda_doom_data") + "\n");
  // A later launch leaves the record alone, whatever the engine made meanwhile.
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/home/player/.dsda-doom"), 0755).ok());
  auto [res2, err2] = NewLauncher().Launch(sys::Context(), req);
  ASSERT_TRUE(err2.ok()) << err2.message();
  EXPECT_EQ(fs.Files()[record], testsupport::HostPath("/home/player/.local/share/dsda-doom/dsda_doom_data") + "\n");
  // Index 8 is the save directory in this command line; an argument added before it shifts the
  // position and breaks this check.
  EXPECT_EQ(exec.Calls().back()[8], testsupport::HostPath("/home/player/.local/share/dsda-doom/dsda_doom_data/doom2"));
}

TEST_F(RunTest, EngineOutputGoesToTheRequestedWriters) {
  std::ostringstream out, errOut;
  Request req = StubRequest();
  req.out = &out;
  req.err = &errOut;
  auto [res, err] = NewLauncher().Launch(sys::Context(), req);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(seenOut, &out);
  EXPECT_EQ(seenErr, &errOut);
  // An exact match, so it also shows that the launcher itself printed nothing for an engine
  // without player settings.
  EXPECT_EQ(out.str(), "engine ran\n");
}

// One way for Spawn to fail: setup breaks the file system beforehand, dsda picks DSDA-Doom with
// the built-in profile over the stub, and want is the whole error message. The name becomes part
// of the test's name, so it may hold only letters, digits and underscores.
struct FailCase {
  const char* name;
  bool dsda;
  std::function<void(sys::MemFS&)> setup;
  std::string want;
};

class SpawnFailure : public RunTest, public ::testing::WithParamInterface<FailCase> {};

// Spawn starts the process as its last step that can fail, so an error from an earlier step must
// leave the list of calls empty.
TEST_P(SpawnFailure, NothingStarts) {
  const FailCase& c = GetParam();
  c.setup(fs);
  Request req = StubRequest();
  if (c.dsda) {
    auto builtin = profiles::Builtin();
    ASSERT_TRUE(builtin.ok());
    req.engine = &dsda;
    req.profile = *builtin;
  }
  auto eng = NewLauncher().Spawn(sys::Context(), req);
  ASSERT_FALSE(eng.ok());
  EXPECT_EQ(eng.error().message(), c.want);
  EXPECT_TRUE(exec.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SpawnFailure,
    ::testing::Values(
        FailCase{"BinaryMissing", false,
                 [](sys::MemFS& fs) {
                   // A failed ASSERT here leaves only the lambda; the test body would still go on
                   // to Spawn.
                   ASSERT_TRUE(fs.Remove(testsupport::HostPath("/eng/stub/1.0/stub")).ok());
                   fs.ClearLog();
                   // Nothing may be written when the binary is gone.
                   fs.FailOn("createtemp", "", Error::New("wrote something"));
                   // Should a write come before the binary check, its message would replace the
                   // expected one and the comparison would fail.
                   fs.FailOn("write", "", Error::New("wrote something"));
                 },
                 "launcher: engine binary missing at " + testsupport::HostPath("/eng/stub/1.0/stub") +
                     " \u2014 try reinstalling the engine (`gorvik engine install stub@1.0`)"},
        FailCase{"ConfigWrite", false,
                 [](sys::MemFS& fs) {
                   // Spawn returns this error as it receives it, so the expected message has no
                   // prefix.
                   fs.FailOn("createtemp", testsupport::HostPath("/eng/stub/1.0"), Error::New("read-only file system"));
                 },
                 "read-only file system"},
        FailCase{"ConfigDir", false,
                 [](sys::MemFS& fs) {
                   fs.FailOn("mkdir", testsupport::HostPath("/eng/stub/1.0"), Error::New("mkdir: denied"));
                 },
                 "mkdir: denied"},
        FailCase{"SaveDir", true,
                 [](sys::MemFS& fs) {
                   fs.FailOn("mkdir", testsupport::HostPath("/home/player/.local/share/dsda-doom/dsda_doom_data/doom2"),
                             Error::New("mkdir: denied"));
                 },
                 "launcher: create save dir " +
                     testsupport::HostPath("/home/player/.local/share/dsda-doom/dsda_doom_data/doom2") +
                     ": mkdir: "
                     "denied"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST_F(RunTest, UnreadableConfigurationStillLaunchesWithAWarning) {
  ASSERT_TRUE(fs.WriteFile(kCfg, "volume 1\n", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(std::string(kCfg) + ".gorvik-backup", "volume 0\n", 0644).ok());
  // The fault stays in force for the whole launch. SnapshotPre fails first and leaves a warning,
  // but the handed file still serves as baseline, so Wait tries the diff, fails on the same read
  // and overwrites that warning with its own.
  fs.FailOn("read", kCfg, Error::New("open " + std::string(kCfg) + ": permission denied"));
  auto [res, err] = LaunchWith({"vol=2"});
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(exec.Calls().size(), 1u);
  // Still unreadable after the run: the diff fails, and says why.
  EXPECT_EQ(res.snapshot_warning, "session diff failed: read post-exit config: open " +
                                      testsupport::HostPath("/eng/stub/1.0/stub.cfg") + ": permission denied");
  EXPECT_TRUE(res.diff.empty());
}

TEST_F(RunTest, ConfigurationDeletedDuringTheRunReplacesTheDiffWithAWarning) {
  ASSERT_TRUE(fs.WriteFile(kCfg, "volume 1\n", 0644).ok());
  // Replaces the fixture's handler, so nothing writes the file again before the diff looks for it.
  exec.SetHandler([this](const Strings&, const sys::ProcIO&) { return fs.Remove(kCfg); });
  auto [res, err] = LaunchWith({});
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(res.snapshot_warning, "session diff failed: read post-exit config: open " +
                                      testsupport::HostPath("/eng/stub/1.0/stub.cfg") + ": no such file or directory");
  EXPECT_TRUE(res.diff.empty());
}

TEST_F(RunTest, NonZeroExitStillDiffsAndReportsTheExit) {
  ASSERT_TRUE(fs.WriteFile(kCfg, "resolution \nvolume 1\n", 0644).ok());
  engineExit = Error::New("exit status 3");
  auto [res, err] = LaunchWith({"vol=2"});
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message(), "exit status 3");
  // The diff is taken whatever the exit was, and from the handed 5, not from the 1 that lay on
  // disk before the launch.
  EXPECT_EQ(res.diff, (std::vector<Entry>{{"volume", "5", "2", Kind::kChanged}}));
}

TEST_F(RunTest, StartFailureIsReturnedAndTheWrittenFilesStay) {
  CountingExec counting;
  counting.startErr = Error::New("fork/exec " + testsupport::HostPath("/eng/stub/1.0/stub") + ": exec format error");
  // Built by hand instead of with NewLauncher so that it starts processes through the counting
  // exec.
  Launcher l(fs, counting, kState, kIWADs);
  auto [res, err] = l.Launch(sys::Context(), StubRequest());
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message(), "fork/exec " + testsupport::HostPath("/eng/stub/1.0/stub") + ": exec format error");
  // Launch returns a default result when Spawn fails; not even the version is filled in.
  EXPECT_EQ(res, SessionResult{});
  // The configuration is written before the process is started, and a failed start does not undo
  // it.
  EXPECT_TRUE(fs.Exists(kCfg));
}

TEST_F(RunTest, WaitWaitsAndDiffsOnceForEveryCaller) {
  ASSERT_TRUE(fs.WriteFile(kCfg, "resolution \nvolume 1\n", 0644).ok());
  CountingExec counting;
  // A plain int is enough: onExit runs inside the engine's call_once, so no two threads touch it
  // together.
  int exits = 0;
  counting.onExit = [&] {
    ++exits;
    // Each exit would write a different file: a second diff would differ.
    fs.WriteFile(kCfg, "resolution \nvolume " + std::to_string(10 + exits) + "\n", 0644).IgnoreError();
  };
  counting.exitErr = Error::New("exit status 1");
  Launcher l(fs, counting, kState, kIWADs);
  auto eng = l.Spawn(sys::Context(), StubRequest());
  ASSERT_TRUE(eng.ok()) << eng.error().message();
  EXPECT_EQ((*eng)->PID(), 4242);

  // All eight slots exist before the threads start, because each thread keeps a reference to its
  // own; the ninth result is pushed only after the joins, as growing the vector may move them.
  std::vector<std::pair<SessionResult, Error>> got(8);
  std::vector<std::thread> callers;
  for (auto& slot : got) callers.emplace_back([&slot, &eng] { slot = (*eng)->Wait(); });
  for (auto& t : callers) t.join();
  got.push_back((*eng)->Wait());

  EXPECT_EQ(counting.waits.load(), 1);
  // One exit writes 10 + 1 = 11; a second wait would have written 12 and given some callers
  // another diff.
  const std::vector<Entry> want = {{"volume", "5", "11", Kind::kChanged}};
  for (const auto& [res, err] : got) {
    EXPECT_EQ(res.diff, want);
    EXPECT_EQ(err.message(), "exit status 1");
  }
}

}  // namespace
}  // namespace gorvik::launcher
