#include <gtest/gtest.h>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "tests/support/fakeenv.h"
#include "tests/support/memfs.h"

namespace gorvik::engines::dsda {
namespace {

TEST(WadDirName, OnlyWadFilesContribute) {
  EXPECT_EQ(wadDirName("/iwads/DOOM2.WAD"), "doom2");
  EXPECT_EQ(wadDirName("Eviternity.wad"), "eviternity");
  EXPECT_EQ(wadDirName("x.WaD"), "x");
  EXPECT_EQ(wadDirName(".wad"), "");
  EXPECT_EQ(wadDirName("music.pk3"), "");
  EXPECT_EQ(wadDirName("maps.zip"), "");
}

TEST(SaveDir, ComponentsAndTheEightPWADLimit) {
  EXPECT_EQ(saveDir("/root", "/i/DOOM2.WAD", {"/w/Eviternity.wad", "/w/music.pk3"}), "/root/doom2/eviternity");
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back("/w/p" + std::to_string(i) + ".wad");
  EXPECT_EQ(saveDir("/root", "/i/doom.wad", nine), "/root/doom/p1/p2/p3/p4/p5/p6/p7/p8");
  EXPECT_EQ(saveDir("/root", "/i/freedoom.pk3", {"a.deh"}), "/root");
}

TEST(ConfigDir, HostRules) {
  auto none = [](const std::string&) { return false; };
  auto dotDir = [](const std::string& p) { return p == "/home/u/.dsda-doom"; };
  EXPECT_EQ(configDir("windows", "/home/u", "/xdg", "C:/e/dsda", dotDir), "C:/e/dsda");
  EXPECT_EQ(configDir("linux", "/home/u", "/xdg", "/e", dotDir), "/home/u/.dsda-doom");
  EXPECT_EQ(configDir("darwin", "/home/u", "/xdg", "/e", none), "/home/u/Library/Application Support/dsda-doom");
  EXPECT_EQ(configDir("linux", "/home/u", "/xdg", "/e", none), "/xdg/dsda-doom");
  EXPECT_EQ(configDir("linux", "/home/u", "", "/e", none), "/home/u/.local/share/dsda-doom");
}

class PlanTest : public ::testing::Test {
 protected:
  SaveMigration Plan(const platform::Platform& host, const SaveDirInputs& in) {
    Engine engine(fs_, env_, host);
    return engine.PlanSaveMigration(in);
  }
  sys::MemFS fs_;
  sys::FakeEnv env_;
};

TEST_F(PlanTest, WindowsKeepsSavesUnderTheInstallDirectory) {
  SaveDirInputs in{"/e/dsda", "/i/DOOM2.WAD", {"/w/Eviternity.wad"}, "", ""};
  const SaveMigration plan = Plan({"windows", "amd64"}, in);
  EXPECT_EQ(plan.SaveDir, "/e/dsda/dsda_doom_data/doom2/eviternity");
  EXPECT_TRUE(plan.LegacyDirs.empty());
}

TEST_F(PlanTest, LinuxFollowsHomeAndXDG) {
  const SaveDirInputs in{"/e/dsda", "/i/doom2.wad", {}, "", ""};
  env_.Set("HOME", "/home/u");
  EXPECT_EQ(Plan({"linux", "amd64"}, in).SaveDir, "/home/u/.local/share/dsda-doom/dsda_doom_data/doom2");
  env_.Set("XDG_DATA_HOME", "/xdg");
  EXPECT_EQ(Plan({"linux", "amd64"}, in).SaveDir, "/xdg/dsda-doom/dsda_doom_data/doom2");
  ASSERT_TRUE(fs_.MkdirAll("/home/u/.dsda-doom", 0755).ok());
  EXPECT_EQ(Plan({"linux", "amd64"}, in).SaveDir, "/home/u/.dsda-doom/dsda_doom_data/doom2");
  // A relative HOME is no home at all.
  env_.Set("HOME", "relative");
  EXPECT_EQ(Plan({"linux", "amd64"}, in).SaveDir, "/xdg/dsda-doom/dsda_doom_data/doom2");
}

TEST_F(PlanTest, TheKeptRootStaysWhenTheEngineMakesItsHomeDirectory) {
  const SaveDirInputs in{"/e/0.25.6", "/i/doom2.wad", {"/w/map.wad"}, "", ""};
  env_.Set("HOME", "/home/u");
  SaveMigration first = Plan({"linux", "amd64"}, in);
  const std::string xdgRoot = "/home/u/.local/share/dsda-doom/dsda_doom_data";
  EXPECT_EQ(first.Root, xdgRoot);
  EXPECT_EQ(first.RootRecord, "/e/0.25.6/gorvik-save-root");
  EXPECT_EQ(first.SaveDir, xdgRoot + "/doom2/map");
  // Saves in the engine's other root move along.
  EXPECT_EQ(first.LegacyDirs, std::vector<std::string>{"/home/u/.dsda-doom/dsda_doom_data/doom2/map"});

  // The launcher kept the first choice; the engine then made ~/.dsda-doom.
  ASSERT_TRUE(fs_.MkdirAll("/e/0.25.6", 0755).ok());
  ASSERT_TRUE(fs_.WriteFile(first.RootRecord, first.Root + "\n", 0644).ok());
  ASSERT_TRUE(fs_.MkdirAll("/home/u/.dsda-doom", 0755).ok());
  SaveMigration later = Plan({"linux", "amd64"}, in);
  EXPECT_EQ(later.SaveDir, first.SaveDir);
  EXPECT_EQ(later.LegacyDirs, first.LegacyDirs);

  // A record that is not an absolute path is ignored.
  ASSERT_TRUE(fs_.WriteFile(first.RootRecord, "relative/root\n", 0644).ok());
  EXPECT_EQ(Plan({"linux", "amd64"}, in).SaveDir, "/home/u/.dsda-doom/dsda_doom_data/doom2/map");
  // Without an install directory nothing is kept.
  EXPECT_EQ(Plan({"linux", "amd64"}, {"", "/i/doom2.wad", {}, "", ""}).RootRecord, "");
}

TEST_F(PlanTest, LegacyDirsCountTheDerivedPWADs) {
  SaveDirInputs in{"/e", "/i/doom2.wad", {"/w/map.wad"}, "/d/quiet-plasma.wad", "/d/bar.wad"};
  SaveMigration plan = Plan({"windows", "amd64"}, in);
  EXPECT_EQ(plan.SaveDir, "/e/dsda_doom_data/doom2/map");
  EXPECT_EQ(plan.LegacyDirs, (std::vector<std::string>{
                                 "/e/dsda_doom_data/doom2/quiet-plasma/map/bar",
                                 "/e/dsda_doom_data/doom2/quiet-plasma/map",
                                 "/e/dsda_doom_data/doom2/map/bar",
                             }));

  // A derived PWAD that names no directory adds nothing new.
  in.StatusBarWAD = "/d/bar.pk3";
  plan = Plan({"windows", "amd64"}, in);
  EXPECT_EQ(plan.LegacyDirs, (std::vector<std::string>{"/e/dsda_doom_data/doom2/quiet-plasma/map"}));

  // With eight gameplay PWADs the derived status bar falls past the limit.
  in = {"/e", "/i/doom2.wad", {}, "", "/d/bar.wad"};
  for (int i = 1; i <= 8; ++i) in.GameplayPWADs.push_back("/w/p" + std::to_string(i) + ".wad");
  EXPECT_TRUE(Plan({"windows", "amd64"}, in).LegacyDirs.empty());

  in = {"/e", "/i/doom2.wad", {"/w/map.wad"}, "", ""};
  EXPECT_TRUE(Plan({"windows", "amd64"}, in).LegacyDirs.empty());
}

}  // namespace
}  // namespace gorvik::engines::dsda
