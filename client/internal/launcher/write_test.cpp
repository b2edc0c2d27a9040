/*
 * Runs the launcher's configuration writing and save copying against the fixture's file system
 * `fs`. A test seeds files and directories, plants failures with FailOn where it needs them, calls
 * the method on a launcher from NewLauncher(), then reads the outcome back from `fs`, which the
 * launcher writes to as well. Error texts are compared whole, so a changed prefix or wrapping in
 * the launcher shows up here. Paths go through HostPath on both the input and the expected side.
 */
#include <gtest/gtest.h>
#include "tests/support/hostpath.h"

#include "client/internal/launcher/fixture_test.h"

namespace gorvik::launcher {
namespace {

using Strings = std::vector<std::string>;

// Adds one fixed plan to the launcher fixture for the tests of WriteConfigsWithBackup.
class WriteTest : public LauncherFixture {
 protected:
  // Fills just config_path and configs, the two members WriteConfigsWithBackup reads. The target
  // directory is taken from config_path, so both files land in /eng/stub/1.0/cfg.
  Plan StubPlan() {
    Plan p;
    p.config_path = testsupport::HostPath("/eng/stub/1.0/cfg/stub.cfg");
    p.configs = {{"stub.cfg", "volume 5\n"}, {"stub.hud", "hud\n"}};
    return p;
  }
};

TEST_F(WriteTest, BackupIsTakenOnceFromTheFileThatWasThere) {
  const std::string cfg = testsupport::HostPath("/eng/stub/1.0/cfg/stub.cfg");
  const Launcher l = NewLauncher();
  // First launch: nothing to back up.
  ASSERT_TRUE(l.WriteConfigsWithBackup(StubPlan()).ok());
  EXPECT_EQ(fs.Files()[cfg], "volume 5\n");
  EXPECT_EQ(fs.Files()[testsupport::HostPath("/eng/stub/1.0/cfg/stub.hud")], "hud\n");
  // BackupOnce runs before the write and returns early when the file does not exist yet, so the
  // first launch leaves no backup of the launcher's own output.
  EXPECT_FALSE(fs.Exists(cfg + ".gorvik-backup"));
  EXPECT_EQ(fs.ModeOf(cfg), 0644u);

  // The engine rewrites the file; the next launch keeps that version once.
  ASSERT_TRUE(fs.WriteFile(cfg, "volume 9\n", 0644).ok());
  ASSERT_TRUE(l.WriteConfigsWithBackup(StubPlan()).ok());
  EXPECT_EQ(fs.Files()[cfg + ".gorvik-backup"], "volume 9\n");
  // The backup step comes before the comparison of contents, so stub.hud gets a backup too,
  // although its bytes did not change and it is not rewritten.
  EXPECT_EQ(fs.Files()[testsupport::HostPath("/eng/stub/1.0/cfg/stub.hud.gorvik-backup")], "hud\n");
  EXPECT_EQ(fs.Files()[cfg], "volume 5\n");

  // With a backup in place, this version is replaced without being kept: the backup stays at
  // "volume 9", not "volume 1".
  ASSERT_TRUE(fs.WriteFile(cfg, "volume 1\n", 0644).ok());
  // Limits the log to the third launch. That launch still reads stub.hud to compare it, so the
  // loop below relies on the log holding no entry for such reads.
  fs.ClearLog();
  ASSERT_TRUE(l.WriteConfigsWithBackup(StubPlan()).ok());
  EXPECT_EQ(fs.Files()[cfg + ".gorvik-backup"], "volume 9\n");
  EXPECT_EQ(fs.Files()[cfg], "volume 5\n");
  // The unchanged HUD file is not written again.
  for (const std::string& op : fs.Log()) EXPECT_FALSE(strs::Contains(op, "stub.hud")) << op;
}

TEST_F(WriteTest, FailedWriteLeavesTheOldConfigurationWhole) {
  const std::string cfg = testsupport::HostPath("/eng/stub/1.0/cfg/stub.cfg");
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/eng/stub/1.0/cfg"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(cfg, "volume 9\n", 0644).ok());
  // An existing backup makes BackupOnce return without writing, so the planted failure hits the
  // replacement of stub.cfg and not the backup.
  ASSERT_TRUE(fs.WriteFile(cfg + ".gorvik-backup", "volume 7\n", 0644).ok());
  fs.FailOn("write", "", Error::New("write: no space left on device"));
  Error e = NewLauncher().WriteConfigsWithBackup(StubPlan());
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "write: no space left on device");
  EXPECT_EQ(fs.Files()[cfg], "volume 9\n");
  // stub.cfg comes first in the plan and its error ends the loop, so stub.hud is never reached.
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/eng/stub/1.0/cfg/stub.hud")));
  // No temporary file is left beside it.
  for (const auto& [path, data] : fs.Files()) EXPECT_FALSE(strs::Contains(path, ".tmp-")) << path;
}

TEST_F(WriteTest, FailedBackupStopsBeforeTheFileIsReplaced) {
  const std::string cfg = testsupport::HostPath("/eng/stub/1.0/cfg/stub.cfg");
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/eng/stub/1.0/cfg"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(cfg, "volume 9\n", 0644).ok());
  // The first read of stub.cfg is the one in BackupOnce. Its error is returned as it is, before
  // the contents are compared or replaced.
  fs.FailOn("read", cfg, Error::New("read: input/output error"));
  Error e = NewLauncher().WriteConfigsWithBackup(StubPlan());
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "read: input/output error");
  EXPECT_FALSE(fs.Exists(cfg + ".gorvik-backup"));
  EXPECT_EQ(fs.Files()[cfg], "volume 9\n");
}

TEST_F(WriteTest, MissingSavesAreCopiedWithoutReplacingAny) {
  const std::string to = testsupport::HostPath("/saves/new");
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/saves/old1/sub"), 0755).ok());
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/saves/old2/x.dsg"), 0755).ok());  // a directory named like a save
  ASSERT_TRUE(fs.MkdirAll(to, 0755).ok());
  // doomsav0 exists in both old directories and doomsav3 in old2 and the target, which sets up the
  // two kinds of clash. The rest vary the case of the extension or must be left out.
  for (const auto& [path, data] : std::map<std::string, std::string>{
           {testsupport::HostPath("/saves/old1/doomsav0.dsg"), "old1 slot 0"},
           {testsupport::HostPath("/saves/old1/DOOMSAV1.DSG"), "old1 slot 1"},
           {testsupport::HostPath("/saves/old1/notes.txt"), "notes"},
           {testsupport::HostPath("/saves/old1/sub/doomsav5.dsg"), "nested"},
           {testsupport::HostPath("/saves/old2/doomsav0.dsg"), "old2 slot 0"},
           {testsupport::HostPath("/saves/old2/doomsav2.Dsg"), "old2 slot 2"},
           {testsupport::HostPath("/saves/old2/doomsav3.dsg"), "old2 slot 3"},
           {testsupport::HostPath("/saves/new/doomsav3.dsg"), "kept"},
       }) {
    ASSERT_TRUE(fs.WriteFile(path, data, 0644).ok());
  }
  // Order decides a clash: old1 is copied first, so its slot 0 is already there when old2 is
  // handled. The missing directory in between counts as having no saves and does not stop the run.
  ASSERT_TRUE(NewLauncher()
                  .MigrateSaves(to, {testsupport::HostPath("/saves/old1"), testsupport::HostPath("/saves/missing"),
                                     testsupport::HostPath("/saves/old2")})
                  .ok());
  // Keeps what lies under the target, keyed by the path after the directory and one separator, so
  // "/saves/new/doomsav3.dsg" becomes "doomsav3.dsg".
  std::map<std::string, std::string> got;
  for (const auto& [path, data] : fs.Files())
    if (strs::HasPrefix(path, to + sys::filepath::Separator())) got[path.substr(to.size() + 1)] = data;
  // The extension matches in any ASCII case and the copy keeps the spelling of its source.
  // notes.txt fails the extension test, and the save in sub is not found because directories are
  // not entered.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"DOOMSAV1.DSG", "old1 slot 1"},
                                                     {"doomsav0.dsg", "old1 slot 0"},
                                                     {"doomsav2.Dsg", "old2 slot 2"},
                                                     {"doomsav3.dsg", "kept"}}));
  EXPECT_FALSE(fs.Exists(to + testsupport::HostSuffix("/x.dsg")));
}

TEST_F(WriteTest, SaveMigrationErrors) {
  // An empty target returns before any file system call, hence the empty log.
  EXPECT_TRUE(NewLauncher().MigrateSaves("", {testsupport::HostPath("/saves/old")}).ok());
  EXPECT_EQ(fs.Log(), Strings{});

  fs.FailOn("mkdir", testsupport::HostPath("/saves/new"),
            Error::New("mkdir " + testsupport::HostPath("/saves/new") + ": permission denied"));
  // No source directories are needed: the target is created before the loop over them.
  Error e = NewLauncher().MigrateSaves(testsupport::HostPath("/saves/new"), {});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "launcher: create save dir " + testsupport::HostPath("/saves/new") + ": mkdir " +
                             testsupport::HostPath("/saves/new") + ": permission denied");

  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/saves/old"), 0755).ok());
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/saves/ok"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/saves/old/a.dsg"), "a", 0644).ok());
  // The atomic write starts with a temporary file in the target directory, so this fails the copy
  // after the save has been read. The error names the bare entry, not its full path.
  fs.FailOn("createtemp", testsupport::HostPath("/saves/ok"), Error::New("disk full"));
  e = NewLauncher().MigrateSaves(testsupport::HostPath("/saves/ok"), {testsupport::HostPath("/saves/old")});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "launcher: migrate save a.dsg: disk full");

  // An unreadable save is skipped silently.
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/saves/third"), 0755).ok());
  // A failed read, unlike a failed write, skips the one save and still reports success. A new
  // target directory keeps this case apart from the createtemp failure above.
  fs.FailOn("read", testsupport::HostPath("/saves/old/a.dsg"), Error::New("read: i/o error"));
  EXPECT_TRUE(
      NewLauncher().MigrateSaves(testsupport::HostPath("/saves/third"), {testsupport::HostPath("/saves/old")}).ok());
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/saves/third/a.dsg")));
}

}  // namespace
}  // namespace gorvik::launcher
