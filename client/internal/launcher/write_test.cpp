#include <gtest/gtest.h>

#include "client/internal/launcher/fixture_test.h"

namespace gorvik::launcher {
namespace {

using Strings = std::vector<std::string>;

class WriteTest : public LauncherFixture {
 protected:
  Plan stubPlan() {
    Plan p;
    p.ConfigPath = "/eng/stub/1.0/cfg/stub.cfg";
    p.Configs = {{"stub.cfg", "volume 5\n"}, {"stub.hud", "hud\n"}};
    return p;
  }
};

TEST_F(WriteTest, BackupIsTakenOnceFromTheFileThatWasThere) {
  const std::string cfg = "/eng/stub/1.0/cfg/stub.cfg";
  const Launcher l = launcher();
  // First launch: nothing to back up.
  ASSERT_TRUE(l.writeConfigsWithBackup(stubPlan()).ok());
  EXPECT_EQ(fs.Files()[cfg], "volume 5\n");
  EXPECT_EQ(fs.Files()["/eng/stub/1.0/cfg/stub.hud"], "hud\n");
  EXPECT_FALSE(fs.Exists(cfg + ".gorvik-backup"));
  EXPECT_EQ(fs.ModeOf(cfg), 0644u);

  // The engine rewrites the file; the next launch keeps that version once.
  ASSERT_TRUE(fs.WriteFile(cfg, "volume 9\n", 0644).ok());
  ASSERT_TRUE(l.writeConfigsWithBackup(stubPlan()).ok());
  EXPECT_EQ(fs.Files()[cfg + ".gorvik-backup"], "volume 9\n");
  EXPECT_EQ(fs.Files()["/eng/stub/1.0/cfg/stub.hud.gorvik-backup"], "hud\n");
  EXPECT_EQ(fs.Files()[cfg], "volume 5\n");

  ASSERT_TRUE(fs.WriteFile(cfg, "volume 1\n", 0644).ok());
  fs.ClearLog();
  ASSERT_TRUE(l.writeConfigsWithBackup(stubPlan()).ok());
  EXPECT_EQ(fs.Files()[cfg + ".gorvik-backup"], "volume 9\n");
  EXPECT_EQ(fs.Files()[cfg], "volume 5\n");
  // The unchanged HUD file is not written again.
  for (const std::string& op : fs.Log()) EXPECT_FALSE(strs::Contains(op, "stub.hud")) << op;
}

TEST_F(WriteTest, FailedWriteLeavesTheOldConfigurationWhole) {
  const std::string cfg = "/eng/stub/1.0/cfg/stub.cfg";
  ASSERT_TRUE(fs.MkdirAll("/eng/stub/1.0/cfg", 0755).ok());
  ASSERT_TRUE(fs.WriteFile(cfg, "volume 9\n", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(cfg + ".gorvik-backup", "volume 7\n", 0644).ok());
  fs.FailOn("write", "", Error::New("write: no space left on device"));
  Error e = launcher().writeConfigsWithBackup(stubPlan());
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "write: no space left on device");
  EXPECT_EQ(fs.Files()[cfg], "volume 9\n");
  EXPECT_FALSE(fs.Exists("/eng/stub/1.0/cfg/stub.hud"));
  // No temporary file is left beside it.
  for (const auto& [path, data] : fs.Files()) EXPECT_FALSE(strs::Contains(path, ".tmp-")) << path;
}

TEST_F(WriteTest, FailedBackupStopsBeforeTheFileIsReplaced) {
  const std::string cfg = "/eng/stub/1.0/cfg/stub.cfg";
  ASSERT_TRUE(fs.MkdirAll("/eng/stub/1.0/cfg", 0755).ok());
  ASSERT_TRUE(fs.WriteFile(cfg, "volume 9\n", 0644).ok());
  fs.FailOn("read", cfg, Error::New("read: input/output error"));
  Error e = launcher().writeConfigsWithBackup(stubPlan());
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "read: input/output error");
  EXPECT_FALSE(fs.Exists(cfg + ".gorvik-backup"));
  EXPECT_EQ(fs.Files()[cfg], "volume 9\n");
}

TEST_F(WriteTest, MissingSavesAreCopiedWithoutReplacingAny) {
  const std::string to = "/saves/new";
  ASSERT_TRUE(fs.MkdirAll("/saves/old1/sub", 0755).ok());
  ASSERT_TRUE(fs.MkdirAll("/saves/old2/x.dsg", 0755).ok());  // a directory named like a save
  ASSERT_TRUE(fs.MkdirAll(to, 0755).ok());
  for (const auto& [path, data] : std::map<std::string, std::string>{
           {"/saves/old1/doomsav0.dsg", "old1 slot 0"},
           {"/saves/old1/DOOMSAV1.DSG", "old1 slot 1"},
           {"/saves/old1/notes.txt", "notes"},
           {"/saves/old1/sub/doomsav5.dsg", "nested"},
           {"/saves/old2/doomsav0.dsg", "old2 slot 0"},
           {"/saves/old2/doomsav2.Dsg", "old2 slot 2"},
           {"/saves/old2/doomsav3.dsg", "old2 slot 3"},
           {"/saves/new/doomsav3.dsg", "kept"},
       }) {
    ASSERT_TRUE(fs.WriteFile(path, data, 0644).ok());
  }
  ASSERT_TRUE(launcher().migrateSaves(to, {"/saves/old1", "/saves/missing", "/saves/old2"}).ok());
  std::map<std::string, std::string> got;
  for (const auto& [path, data] : fs.Files())
    if (strs::HasPrefix(path, to + "/")) got[path.substr(to.size() + 1)] = data;
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"DOOMSAV1.DSG", "old1 slot 1"},
                                                     {"doomsav0.dsg", "old1 slot 0"},
                                                     {"doomsav2.Dsg", "old2 slot 2"},
                                                     {"doomsav3.dsg", "kept"}}));
  EXPECT_FALSE(fs.Exists(to + "/x.dsg"));
}

TEST_F(WriteTest, SaveMigrationErrors) {
  EXPECT_TRUE(launcher().migrateSaves("", {"/saves/old"}).ok());
  EXPECT_EQ(fs.Log(), Strings{});

  fs.FailOn("mkdir", "/saves/new", Error::New("mkdir /saves/new: permission denied"));
  Error e = launcher().migrateSaves("/saves/new", {});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "launcher: create save dir /saves/new: mkdir /saves/new: permission denied");

  ASSERT_TRUE(fs.MkdirAll("/saves/old", 0755).ok());
  ASSERT_TRUE(fs.MkdirAll("/saves/ok", 0755).ok());
  ASSERT_TRUE(fs.WriteFile("/saves/old/a.dsg", "a", 0644).ok());
  fs.FailOn("createtemp", "/saves/ok", Error::New("disk full"));
  e = launcher().migrateSaves("/saves/ok", {"/saves/old"});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.message(), "launcher: migrate save a.dsg: disk full");

  // An unreadable save is skipped silently.
  ASSERT_TRUE(fs.MkdirAll("/saves/third", 0755).ok());
  fs.FailOn("read", "/saves/old/a.dsg", Error::New("read: i/o error"));
  EXPECT_TRUE(launcher().migrateSaves("/saves/third", {"/saves/old"}).ok());
  EXPECT_FALSE(fs.Exists("/saves/third/a.dsg"));
}

}  // namespace
}  // namespace gorvik::launcher
