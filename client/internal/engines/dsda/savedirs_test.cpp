/*
 * Checks how the directory for saved games is built: a root chosen by host rules, then one path
 * component per WAD name. The first tests call the free functions directly, handing in paths and a
 * directory probe. The later ones go through an Engine over an in-memory file system and a fake
 * environment, where the same rules also yield the older directories to move saves from and a
 * record that pins the root. Order matters inside those tests, since each step builds on files and
 * variables set by the steps before it.
 */
#include <gtest/gtest.h>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "tests/support/fakeenv.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::engines::dsda {
namespace {

TEST(WadDirName, OnlyWadFilesContribute) {
  EXPECT_EQ(WadDirName(testsupport::HostPath("/iwads/DOOM2.WAD")), "doom2");
  EXPECT_EQ(WadDirName("Eviternity.wad"), "eviternity");
  EXPECT_EQ(WadDirName("x.WaD"), "x");
  // Nothing is left in front of the extension, so the result is the same empty string a non-WAD
  // gives, and a caller adds no path component for it.
  EXPECT_EQ(WadDirName(".wad"), "");
  EXPECT_EQ(WadDirName("music.pk3"), "");
  EXPECT_EQ(WadDirName("maps.zip"), "");
}

TEST(SaveDir, ComponentsAndTheEightPWADLimit) {
  EXPECT_EQ(SaveDirFor(testsupport::HostPath("/root"), testsupport::HostPath("/i/DOOM2.WAD"),
                       {testsupport::HostPath("/w/Eviternity.wad"), testsupport::HostPath("/w/music.pk3")}),
            testsupport::HostPath("/root/doom2/eviternity"));
  // Nine names go in and p9 is missing from the expected path: the IWAD's own component does not
  // count towards the eight.
  std::vector<std::string> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back(testsupport::HostPath("/w/p") + std::to_string(i) + ".wad");
  EXPECT_EQ(SaveDirFor(testsupport::HostPath("/root"), testsupport::HostPath("/i/doom.wad"), nine),
            testsupport::HostPath("/root/doom/p1/p2/p3/p4/p5/p6/p7/p8"));
  // Neither file is a .wad, so no component is added and the saves go straight into the root.
  EXPECT_EQ(SaveDirFor(testsupport::HostPath("/root"), testsupport::HostPath("/i/freedoom.pk3"), {"a.deh"}),
            testsupport::HostPath("/root"));
}

TEST(ConfigDir, HostRules) {
  // The two probes replace a real directory check, so the same home can be tried with and without
  // ~/.dsda-doom.
  auto none = [](const std::string&) { return false; };
  auto dotDir = [](const std::string& p) { return p == testsupport::HostPath("/home/u/.dsda-doom"); };
  // The probe would accept ~/.dsda-doom here, yet the install directory wins: on Windows neither
  // home nor XDG counts.
  EXPECT_EQ(ConfigDir("windows", testsupport::HostPath("/home/u"), testsupport::HostPath("/xdg"), "C:/e/dsda", dotDir),
            "C:/e/dsda");
  EXPECT_EQ(ConfigDir("linux", testsupport::HostPath("/home/u"), testsupport::HostPath("/xdg"),
                      testsupport::HostPath("/e"), dotDir),
            testsupport::HostPath("/home/u/.dsda-doom"));
  // The XDG directory is passed in as well, but macOS takes its Library path regardless.
  EXPECT_EQ(ConfigDir("darwin", testsupport::HostPath("/home/u"), testsupport::HostPath("/xdg"),
                      testsupport::HostPath("/e"), none),
            testsupport::HostPath("/home/u/Library/Application Support/dsda-doom"));
  EXPECT_EQ(ConfigDir("linux", testsupport::HostPath("/home/u"), testsupport::HostPath("/xdg"),
                      testsupport::HostPath("/e"), none),
            testsupport::HostPath("/xdg/dsda-doom"));
  EXPECT_EQ(ConfigDir("linux", testsupport::HostPath("/home/u"), "", testsupport::HostPath("/e"), none),
            testsupport::HostPath("/home/u/.local/share/dsda-doom"));
}

class PlanTest : public ::testing::Test {
 protected:
  SaveMigration Plan(const platform::Platform& host, const SaveDirInputs& in) {
    // A new Engine for each call means a choice can carry over from one plan to the next only
    // through fs_ or env_.
    Engine engine(fs_, env_, host);
    return engine.PlanSaveMigration(in);
  }
  sys::MemFS fs_;
  sys::FakeEnv env_;
};

TEST_F(PlanTest, WindowsKeepsSavesUnderTheInstallDirectory) {
  SaveDirInputs in{testsupport::HostPath("/e/dsda"),
                   testsupport::HostPath("/i/DOOM2.WAD"),
                   {testsupport::HostPath("/w/Eviternity.wad")},
                   "",
                   ""};
  const SaveMigration plan = Plan({"windows", "amd64"}, in);
  EXPECT_EQ(plan.save_dir, testsupport::HostPath("/e/dsda/dsda_doom_data/doom2/eviternity"));
  EXPECT_TRUE(plan.legacy_dirs.empty());
}

TEST_F(PlanTest, LinuxFollowsHomeAndXDG) {
  const SaveDirInputs in{testsupport::HostPath("/e/dsda"), testsupport::HostPath("/i/doom2.wad"), {}, "", ""};
  env_.Set("HOME", testsupport::HostPath("/home/u"));
  EXPECT_EQ(Plan({"linux", "amd64"}, in).save_dir,
            testsupport::HostPath("/home/u/.local/share/dsda-doom/dsda_doom_data/doom2"));
  env_.Set("XDG_DATA_HOME", testsupport::HostPath("/xdg"));
  EXPECT_EQ(Plan({"linux", "amd64"}, in).save_dir, testsupport::HostPath("/xdg/dsda-doom/dsda_doom_data/doom2"));
  // XDG_DATA_HOME is still set; the mere existence of ~/.dsda-doom outranks it.
  ASSERT_TRUE(fs_.MkdirAll(testsupport::HostPath("/home/u/.dsda-doom"), 0755).ok());
  EXPECT_EQ(Plan({"linux", "amd64"}, in).save_dir, testsupport::HostPath("/home/u/.dsda-doom/dsda_doom_data/doom2"));
  // A relative HOME is no home at all.
  env_.Set("HOME", "relative");
  // The dot directory from the step above still exists, but without a usable home it is not found,
  // so XDG decides again.
  EXPECT_EQ(Plan({"linux", "amd64"}, in).save_dir, testsupport::HostPath("/xdg/dsda-doom/dsda_doom_data/doom2"));
}

TEST_F(PlanTest, TheKeptRootStaysWhenTheEngineMakesItsHomeDirectory) {
  const SaveDirInputs in{testsupport::HostPath("/e/0.25.6"),
                         testsupport::HostPath("/i/doom2.wad"),
                         {testsupport::HostPath("/w/map.wad")},
                         "",
                         ""};
  env_.Set("HOME", testsupport::HostPath("/home/u"));
  // Planning only names the record and the root; the test writes the file itself further down, as
  // a launch would.
  SaveMigration first = Plan({"linux", "amd64"}, in);
  const std::string xdgRoot = testsupport::HostPath("/home/u/.local/share/dsda-doom/dsda_doom_data");
  EXPECT_EQ(first.root, xdgRoot);
  EXPECT_EQ(first.root_record, testsupport::HostPath("/e/0.25.6/gorvik-save-root"));
  EXPECT_EQ(first.save_dir, xdgRoot + testsupport::HostSuffix("/doom2/map"));
  // Saves in the engine's other root move along.
  EXPECT_EQ(first.legacy_dirs,
            std::vector<std::string>{testsupport::HostPath("/home/u/.dsda-doom/dsda_doom_data/doom2/map")});

  // The launcher kept the first choice; the engine then made ~/.dsda-doom.
  ASSERT_TRUE(fs_.MkdirAll(testsupport::HostPath("/e/0.25.6"), 0755).ok());
  // The record holds the root without WAD components, so it fits any set of WADs. The trailing
  // line feed must be trimmed when it is read back, or the paths compared below would differ.
  ASSERT_TRUE(fs_.WriteFile(first.root_record, first.root + "\n", 0644).ok());
  ASSERT_TRUE(fs_.MkdirAll(testsupport::HostPath("/home/u/.dsda-doom"), 0755).ok());
  // Without the record this plan would switch to the new ~/.dsda-doom and leave the earlier saves
  // behind.
  SaveMigration later = Plan({"linux", "amd64"}, in);
  EXPECT_EQ(later.save_dir, first.save_dir);
  EXPECT_EQ(later.legacy_dirs, first.legacy_dirs);

  // A record that is not an absolute path is ignored.
  ASSERT_TRUE(fs_.WriteFile(first.root_record, "relative/root\n", 0644).ok());
  // With the record rejected the root is chosen afresh, and by now ~/.dsda-doom exists and wins.
  EXPECT_EQ(Plan({"linux", "amd64"}, in).save_dir,
            testsupport::HostPath("/home/u/.dsda-doom/dsda_doom_data/doom2/map"));
  // Without an install directory nothing is kept.
  EXPECT_EQ(Plan({"linux", "amd64"}, {"", testsupport::HostPath("/i/doom2.wad"), {}, "", ""}).root_record, "");
}

TEST_F(PlanTest, LegacyDirsCountTheDerivedPWADs) {
  SaveDirInputs in{testsupport::HostPath("/e"),
                   testsupport::HostPath("/i/doom2.wad"),
                   {testsupport::HostPath("/w/map.wad")},
                   testsupport::HostPath("/d/quiet-plasma.wad"),
                   testsupport::HostPath("/d/bar.wad")};
  SaveMigration plan = Plan({"windows", "amd64"}, in);
  // Only the requested PWADs name the current directory; the two derived ones appear just in the
  // older paths.
  EXPECT_EQ(plan.save_dir, testsupport::HostPath("/e/dsda_doom_data/doom2/map"));
  // One path for each way the derived PWADs could have been loaded: both, quiet-plasma alone,
  // status bar alone. Quiet-plasma comes before the gameplay PWADs and the status bar after them.
  // With neither, the path is save_dir itself and is left out. The comparison also fixes the order
  // of the list.
  EXPECT_EQ(plan.legacy_dirs, (std::vector<std::string>{
                                  testsupport::HostPath("/e/dsda_doom_data/doom2/quiet-plasma/map/bar"),
                                  testsupport::HostPath("/e/dsda_doom_data/doom2/quiet-plasma/map"),
                                  testsupport::HostPath("/e/dsda_doom_data/doom2/map/bar"),
                              }));

  // A derived PWAD that names no directory adds nothing new.
  in.status_bar_wad = testsupport::HostPath("/d/bar.pk3");
  // With bar.pk3 contributing nothing, "both" becomes the same path as quiet-plasma alone, and the
  // status bar alone becomes save_dir, so three candidates shrink to one.
  plan = Plan({"windows", "amd64"}, in);
  EXPECT_EQ(plan.legacy_dirs,
            (std::vector<std::string>{testsupport::HostPath("/e/dsda_doom_data/doom2/quiet-plasma/map")}));

  // With eight gameplay PWADs the derived status bar falls past the limit.
  in = {
      testsupport::HostPath("/e"), testsupport::HostPath("/i/doom2.wad"), {}, "", testsupport::HostPath("/d/bar.wad")};
  // p1 to p8 use up the limit, bar would be ninth and is cut, and the path that remains equals
  // save_dir.
  for (int i = 1; i <= 8; ++i) in.gameplay_pwads.push_back(testsupport::HostPath("/w/p") + std::to_string(i) + ".wad");
  EXPECT_TRUE(Plan({"windows", "amd64"}, in).legacy_dirs.empty());

  in = {testsupport::HostPath("/e"),
        testsupport::HostPath("/i/doom2.wad"),
        {testsupport::HostPath("/w/map.wad")},
        "",
        ""};
  EXPECT_TRUE(Plan({"windows", "amd64"}, in).legacy_dirs.empty());
}

}  // namespace
}  // namespace gorvik::engines::dsda
