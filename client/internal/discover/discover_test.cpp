#include "client/internal/discover/discover.h"
#include "tests/support/fakeenv.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

namespace gorvik::discover {
namespace {

TEST(FromEnv, SearchPathThenSystemDirectoriesUnlessReplaced) {
  sys::FakeEnv env{{{"PATH", "/usr/local/bin:relative:/usr/bin:"},
                    {"HOME", "/home/p"},
                    {"DOOMWADDIR", "/srv/wads"},
                    {"DOOMWADPATH", "/a:/b/"}}};
  EXPECT_EQ(FromEnv(env), (Places{{"/usr/local/bin", "/usr/bin", "/usr/games"},
                                  {"/srv/wads", "/a", "/b", "/usr/share/games/doom", "/usr/local/share/games/doom",
                                   "/home/p/.local/share/games/doom"}}));
  sys::FakeEnv replaced{{{"PATH", "/bin"}, {kEngineDirsVar, "/opt/games"}, {kIWADDirsVar, "/opt/wads:/x"}}};
  EXPECT_EQ(FromEnv(replaced), (Places{{"/bin", "/opt/games"}, {"/opt/wads", "/x"}}));
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"/usr/bin", "/usr/games", "/wads", "/more"}) ASSERT_TRUE(fs.MkdirAll(d, 0755).ok());
    ASSERT_TRUE(fs.WriteFile("/usr/games/dsda-doom", "ELF", 0755).ok());
    ASSERT_TRUE(fs.WriteFile("/usr/bin/gzdoom", "ELF", 0755).ok());
    ASSERT_TRUE(fs.WriteFile("/usr/bin/dsda-doom", "not executable", 0644).ok());
    ASSERT_TRUE(fs.MkdirAll("/usr/bin/chocolate-doom", 0755).ok());
    ASSERT_TRUE(fs.WriteFile("/wads/freedoom2.wad", std::string("IWAD") + std::string(12, '\0'), 0644).ok());
    ASSERT_TRUE(fs.WriteFile("/wads/mod.WAD", std::string("PWAD") + std::string(12, '\0'), 0644).ok());
    ASSERT_TRUE(fs.WriteFile("/wads/short.wad", "IW", 0644).ok());
    ASSERT_TRUE(fs.WriteFile("/wads/notes.txt", "IWAD", 0644).ok());
    ASSERT_TRUE(fs.WriteFile("/more/FREEDOOM2.WAD", "IWAD....", 0644).ok());
    ASSERT_TRUE(fs.WriteFile("/more/DOOM.WAD", "IWAD....", 0644).ok());
  }
  sys::MemFS fs;
  Places places{{"/usr/bin", "/usr/games", "/usr/games", "/missing"}, {"/wads", "/missing", "/more"}};
  std::vector<std::string> ids{"dsda-doom", "gzdoom"};
};

TEST_F(FindTest, ExecutablesAndIWADsOncePerPathAndName) {
  Found got = Find(fs, places, ids, state::New());
  EXPECT_EQ(got.engines, (std::vector<Engine>{{"dsda-doom", "/usr/games/dsda-doom"}, {"gzdoom", "/usr/bin/gzdoom"}}));
  // The first of a name wins; PWADs, short files and other files are not IWADs.
  EXPECT_EQ(got.iwads, (std::vector<IWAD>{{"FREEDOOM2", "/wads/freedoom2.wad"}, {"DOOM", "/more/DOOM.WAD"}}));
}

TEST_F(FindTest, WhatIsAlreadyRegisteredIsNotFoundAgain) {
  state::State st = state::New();
  st.AddInstall("dsda-doom", {"0.25.6", "t", "/data/engines/dsda-doom/0.25.6", "/usr/games/dsda-doom"});
  // A downloaded gzdoom does not hide the system's.
  st.AddInstall("gzdoom", {"4.14.0", "t", "/data/engines/gzdoom/4.14.0", ""});
  st.AddIWAD({"freedoom2", "freedoom2.wad", std::string(64, 'a')});
  Found got = Find(fs, places, ids, st);
  EXPECT_EQ(got.engines, (std::vector<Engine>{{"gzdoom", "/usr/bin/gzdoom"}}));
  EXPECT_EQ(got.iwads, (std::vector<IWAD>{{"DOOM", "/more/DOOM.WAD"}}));
  EXPECT_TRUE(Find(fs, Places{}, ids, st).empty());
}

}  // namespace
}  // namespace gorvik::discover
