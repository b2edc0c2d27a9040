/*
 * Runs discovery against an in-memory file system and a fake environment, so the results do not
 * depend on what the machine has installed. Paths are written with slashes and converted for the
 * host by the helpers. The FromHost tests check which directories are searched and in what order,
 * the SteamLibraries test feeds text straight to the parser, and the FindTest cases start from one
 * shared tree, add files or registered state where needed, and compare what Find returns. Expected
 * lists are ordered, because an earlier directory takes precedence.
 */
#include "client/internal/discover/discover.h"
#include "tests/support/fakeenv.h"
#include "tests/support/gamewad.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

#include "tests/support/hostpath.h"
namespace gorvik::discover {
namespace {

using testsupport::HostList;
using testsupport::HostPath;
using V = std::vector<std::string>;

V HostPaths(std::initializer_list<std::string_view> posix) {
  V out;
  for (std::string_view p : posix) out.push_back(HostPath(p));
  return out;
}

// A PE image start as engines::IsExecutable wants it on Windows.
std::string Program() {
  // The four bytes at 0x3c give the little-endian offset of the PE signature, here 0x80, and 0x88
  // bytes leave room for it. Each call returns the same bytes, so two files written from it count
  // as copies of one binary.
  std::string b(0x88, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3c] = static_cast<char>(0x80);
  // The explicit length keeps the two NULs, at which a plain C string would end.
  b.replace(0x80, 4, std::string("PE\0\0", 4));
  return b;
}

// Adds ".exe" where the separator is not a slash, to match the file name Find looks for there.
std::string Exe(std::string_view posix) { return HostPath(posix) + (sys::filepath::Separator() == '/' ? "" : ".exe"); }

// Tests below expect three different titles for these same bytes, so the file name takes part in
// telling those games apart.
const std::string kIWAD = testsupport::Doom2LikeIWAD();
const std::string kFreedoom2 = testsupport::GameWAD({"FREEDOOM", "PLAYPAL", "STBAR", "MAP01"});
const std::string kUltimateDoom = testsupport::GameWAD({"PLAYPAL", "STBAR", "E1M1", "E4M1"});

TEST(FromHost, SearchPathThenHostDirectoriesUnlessReplaced) {
  sys::MemFS fs;
  platform::GameDirs host;
  host.engine_dirs = HostPaths({"/usr/games"});
  host.iwad_dirs = HostPaths({"/usr/share/games/doom", "/home/p/.local/share/games/doom"});
  // "relative" and the empty element are dropped because they are not absolute, and "/b/" is
  // cleaned to "/b".
  sys::FakeEnv env{{{"PATH", HostList({"/usr/local/bin", "relative", "/usr/bin", ""})},
                    {"DOOMWADDIR", HostPath("/srv/wads")},
                    {"DOOMWADPATH", HostList({"/a", "/b/"})}}};
  EXPECT_EQ(FromHost(env, fs, host),
            (Places{HostPaths({"/usr/local/bin", "/usr/bin", "/usr/games"}),
                    HostPaths({"/srv/wads", "/a", "/b", "/usr/share/games/doom", "/home/p/.local/share/games/doom"})}));
  // The two variables replace the host's directories, not PATH, so "/bin" still comes first.
  sys::FakeEnv replaced{{{"PATH", HostPath("/bin")},
                         {kEngineDirsVar, HostPath("/opt/games")},
                         {kIWADDirsVar, HostList({"/opt/wads", "/x"})}}};
  EXPECT_EQ(FromHost(replaced, fs, host), (Places{HostPaths({"/bin", "/opt/games"}), HostPaths({"/opt/wads", "/x"})}));
}

TEST(FromHost, SteamLibrariesGOGInstallsAndPackageFolders) {
  sys::MemFS fs;
  // A failed ASSERT leaves this lambda and not the test, which goes on with the failure recorded.
  auto dir = [&](std::string_view p) { ASSERT_TRUE(fs.MkdirAll(HostPath(p), 0755).ok()); };
  // Steam: its own library and one more on another disk, listed in the
  // escaped form Steam writes.
  dir("/steam/steamapps/common/Ultimate Doom/base/doom2");
  dir("/steam/steamapps/common/Ultimate Doom/rerelease");
  dir("/steam/steamapps/common/Half-Life/valve");
  dir("/lib2/steamapps/common/Final Doom/base");
  // Matches "Doom 2" regardless of case. With a depth of 2 below the game folder, "base" and
  // "deep" are listed but "deeper" is not.
  dir("/lib2/steamapps/common/doom 2/base/deep/deeper");
  std::string lib2 = HostPath("/lib2");
  std::string escaped;
  // Doubles each backslash, since the parser removes one level of escaping; on a host with slashes
  // this is a plain copy.
  for (char c : lib2) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // The file names only the second library; the Steam folder itself is searched in any case. The
  // pair "2280" "1" has a numeric key but sits three blocks deep, where numbered keys are not
  // taken for libraries.
  ASSERT_TRUE(fs.WriteFile(HostPath("/steam/steamapps/libraryfolders.vdf"),
                           "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + escaped +
                               "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"2280\"\t\t\"1\"\n\t\t}\n\t}\n}\n",
                           0644)
                  .ok());
  dir("/gog/DOOM II/base");
  dir("/gog/Witcher/data");
  dir("/scoop/apps/gzdoom/current");
  dir("/scoop/apps/git/current");
  dir("/choco/lib/dsda-doom/tools");
  platform::GameDirs host;
  host.steam = HostPath("/steam");
  // GOG folders are chosen by "doom" in their own name. "missing doom" passes that test but cannot
  // be read, so it adds nothing.
  host.gog = HostPaths({"/gog/DOOM II", "/gog/Witcher", "/gog/missing doom"});
  host.package_dirs = HostPaths({"/scoop/apps", "/choco/lib", "/winget/missing"});
  sys::FakeEnv env;
  Places got = FromHost(env, fs, host);
  // Package folders go down one level, parent first; git is left out by its name and the
  // unreadable root is skipped.
  EXPECT_EQ(got.engine_dirs, HostPaths({"/scoop/apps/gzdoom", "/scoop/apps/gzdoom/current", "/choco/lib/dsda-doom",
                                        "/choco/lib/dsda-doom/tools"}));
  EXPECT_EQ(
      got.iwad_dirs,
      HostPaths({"/steam/steamapps/common/Ultimate Doom", "/steam/steamapps/common/Ultimate Doom/base",
                 "/steam/steamapps/common/Ultimate Doom/base/doom2", "/steam/steamapps/common/Ultimate Doom/rerelease",
                 "/lib2/steamapps/common/Final Doom", "/lib2/steamapps/common/Final Doom/base",
                 "/lib2/steamapps/common/doom 2", "/lib2/steamapps/common/doom 2/base",
                 "/lib2/steamapps/common/doom 2/base/deep", "/gog/DOOM II", "/gog/DOOM II/base"}));
  // The replacement lists turn the stores off as well.
  sys::FakeEnv replaced{{{kEngineDirsVar, HostPath("/e")}, {kIWADDirsVar, HostPath("/w")}}};
  EXPECT_EQ(FromHost(replaced, fs, host), (Places{HostPaths({"/e"}), HostPaths({"/w"})}));
}

TEST(SteamLibraries, BothFormsCommentsAndEscapes) {
  // The older form has numbered keys directly in the outer block. If the comment were not skipped,
  // its quoted "x" would shift the pairing of keys and values by one, and the "1" after
  // TimeNextStatsReport would be read as a numbered key.
  EXPECT_EQ(SteamLibraries("\"LibraryFolders\"\n{\n  // comment \"x\"\n  \"TimeNextStatsReport\" \"1\"\n"
                           "  \"1\" \"D:\\\\SteamLibrary\"\n  \"2\" \"E:\\\\Spiele \\\"neu\\\"\"\n}\n"),
            (V{"D:\\SteamLibrary", "E:\\Spiele \"neu\""}));
  // Here "0" and "1" name blocks, so they have no value of their own, and the folder comes from
  // "path" in either case. The empty label must still count as a value to keep the pairs in step.
  EXPECT_EQ(SteamLibraries("\"libraryfolders\" { \"0\" { \"path\" \"C:\\\\Steam\" \"label\" \"\" "
                           "\"apps\" { \"2280\" \"123\" } } \"1\" { \"PATH\" \"D:\\\\Bibliothèk\" } }"),
            (V{"C:\\Steam", "D:\\Bibliothèk"}));
  EXPECT_TRUE(SteamLibraries("").empty());
  // The brace lies inside the quotes, so this is a single string with no value after it, and the
  // unquoted rest is ignored.
  EXPECT_TRUE(SteamLibraries("\"unterminated { \"path").empty());
}

// Each test gets a fresh copy of this tree, so files added by one are not seen by another. The
// directories hold usable files next to near misses that Find has to pass over.
class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"/usr/bin", "/usr/games", "/wads", "/more"}) ASSERT_TRUE(fs.MkdirAll(HostPath(d), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(Exe("/usr/games/dsda-doom"), Program(), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(Exe("/usr/bin/gzdoom"), Program(), 0755).ok());
    // Comes earlier in the search order than the real dsda-doom, so Find must reject it and go on
    // to /usr/games.
    ASSERT_TRUE(fs.WriteFile(Exe("/usr/bin/dsda-doom"), "not executable", 0644).ok());
    ASSERT_TRUE(fs.MkdirAll(Exe("/usr/bin/chocolate-doom"), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(HostPath("/wads/freedoom2.wad"), kFreedoom2, 0644).ok());
    // The upper-case extension is accepted, so this file is turned down for its content.
    ASSERT_TRUE(fs.WriteFile(HostPath("/wads/mod.WAD"), testsupport::GameWAD({"MAP01"}, "PWAD"), 0644).ok());
    // An add-on given the IWAD header: maps, no game data.
    ASSERT_TRUE(fs.WriteFile(HostPath("/wads/maps.wad"), testsupport::GameWAD({"MAP01", "THINGS"}), 0644).ok());
    // Too short to hold even the four-letter tag.
    ASSERT_TRUE(fs.WriteFile(HostPath("/wads/short.wad"), "IW", 0644).ok());
    // Has the right tag but the wrong extension.
    ASSERT_TRUE(fs.WriteFile(HostPath("/wads/notes.txt"), "IWAD", 0644).ok());
    // Has the same canonical name as the file in /wads, which is searched first and therefore
    // wins.
    ASSERT_TRUE(fs.WriteFile(HostPath("/more/FREEDOOM2.WAD"), kFreedoom2, 0644).ok());
    ASSERT_TRUE(fs.WriteFile(HostPath("/more/DOOM.WAD"), kUltimateDoom, 0644).ok());
    // Renamed, and a game not recognised: offered by their names.
    ASSERT_TRUE(fs.WriteFile(HostPath("/more/Doom2 (1).wad"), kIWAD, 0644).ok());
    ASSERT_TRUE(fs.WriteFile(HostPath("/more/heretic.wad"), testsupport::GameWAD({"PLAYPAL", "E1M1"}), 0644).ok());
  }
  sys::MemFS fs;
  // The repeated and the missing directory must neither cause a second offer nor stop the search.
  Places places{HostPaths({"/usr/bin", "/usr/games", "/usr/games", "/missing"}),
                HostPaths({"/wads", "/missing", "/more"})};
  std::vector<std::string> ids{"dsda-doom", "gzdoom"};
};

TEST_F(FindTest, ExecutablesAndIWADsOncePerPathAndName) {
  Found got = Find(fs, places, ids, state::New());
  // The results follow the order of the ids before that of the directories, so dsda-doom leads
  // although /usr/bin is searched first.
  EXPECT_EQ(got.engines,
            (std::vector<Engine>{{"dsda-doom", Exe("/usr/games/dsda-doom")}, {"gzdoom", Exe("/usr/bin/gzdoom")}}));
  // The first of a name wins; PWADs, maps under an IWAD header, short files
  // and other files are not IWADs.
  EXPECT_EQ(got.iwads, (std::vector<IWAD>{{"FREEDOOM2", HostPath("/wads/freedoom2.wad"), "Freedoom: Phase 2"},
                                          {"DOOM", HostPath("/more/DOOM.WAD"), "The Ultimate Doom"},
                                          {"DOOM2 (1)", HostPath("/more/Doom2 (1).wad"), "Doom II: Hell on Earth"},
                                          {"HERETIC", HostPath("/more/heretic.wad"), ""}}));
}

TEST_F(FindTest, WhatIsAlreadyRegisteredIsNotFoundAgain) {
  state::State st = state::New();
  // The linked path equals the one found, which settles the match without reading either file.
  st.AddInstall("dsda-doom", {"0.25.6", "t", "/data/engines/dsda-doom/0.25.6", Exe("/usr/games/dsda-doom")});
  // A downloaded gzdoom does not hide the system's.
  st.AddInstall("gzdoom", {"4.14.0", "t", "/data/engines/gzdoom/4.14.0", ""});
  // A name registered in lower case hides both FREEDOOM2 files, whatever their content.
  st.AddIWAD({"freedoom2", "freedoom2.wad", std::string(64, 'a'), ""});
  Found got = Find(fs, places, ids, st);
  EXPECT_EQ(got.engines, (std::vector<Engine>{{"gzdoom", Exe("/usr/bin/gzdoom")}}));
  EXPECT_EQ(got.iwads, (std::vector<IWAD>{{"DOOM", HostPath("/more/DOOM.WAD"), "The Ultimate Doom"},
                                          {"DOOM2 (1)", HostPath("/more/Doom2 (1).wad"), "Doom II: Hell on Earth"},
                                          {"HERETIC", HostPath("/more/heretic.wad"), ""}}));
  // Even with no places given, the folder of the linked dsda-doom is searched for IWADs; it holds
  // none.
  EXPECT_TRUE(Find(fs, Places{}, ids, st).empty());
}

// A symlink or copy of a binary already linked (or already found) is the
// same engine and is not offered again; a different build is.
TEST_F(FindTest, OneOfferPerBinaryWhateverItsPath) {
  ASSERT_TRUE(fs.MkdirAll(HostPath("/home/p/bin"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(Exe("/home/p/bin/dsda-doom"), Program(), 0755).ok());        // a copy
  // Four bytes longer than the other gzdoom, so the sizes alone tell them apart.
  ASSERT_TRUE(fs.WriteFile(Exe("/home/p/bin/gzdoom"), Program() + "4.14", 0755).ok());  // another build
  Places p{HostPaths({"/usr/bin", "/usr/games", "/home/p/bin"}), {}};
  Found got = Find(fs, p, ids, state::New());
  // The dsda-doom and gzdoom files in /usr hold identical bytes, yet both are offered, because
  // found binaries are compared only within one engine id.
  EXPECT_EQ(got.engines, (std::vector<Engine>{{"dsda-doom", Exe("/usr/games/dsda-doom")},
                                              {"gzdoom", Exe("/usr/bin/gzdoom")},
                                              {"gzdoom", Exe("/home/p/bin/gzdoom")}}));
  state::State st = state::New();
  // Linking the copy under /home also hides the one in /usr/games, this time by content and not by
  // path.
  st.AddInstall("dsda-doom", {"0.25.6", "t", "/data/engines/dsda-doom/0.25.6", Exe("/home/p/bin/dsda-doom")});
  got = Find(fs, p, ids, st);
  EXPECT_EQ(got.engines,
            (std::vector<Engine>{{"gzdoom", Exe("/usr/bin/gzdoom")}, {"gzdoom", Exe("/home/p/bin/gzdoom")}}));
}

TEST_F(FindTest, IWADsBesideTheEnginesGorvikKnows) {
  ASSERT_TRUE(fs.MkdirAll(HostPath("/games/gz"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(HostPath("/games/gz/plutonia.wad"), kIWAD, 0644).ok());
  ASSERT_TRUE(fs.WriteFile(HostPath("/usr/bin/tnt.wad"), kIWAD, 0644).ok());
  state::State st = state::New();
  // No file exists at this path. Its folder is searched for IWADs all the same, while the gzdoom
  // in /usr/bin matches nothing linked and is still found, which brings in tnt.wad beside it.
  st.AddInstall("gzdoom", {"4.14.2", "t", "", Exe("/games/gz/gzdoom")});
  Found got = Find(fs, Places{HostPaths({"/usr/bin"}), {}}, ids, st);
  // Beside a linked engine and beside a found one.
  EXPECT_EQ(got.iwads,
            (std::vector<IWAD>{{"PLUTONIA", HostPath("/games/gz/plutonia.wad"), "Final Doom: The Plutonia Experiment"},
                               {"TNT", HostPath("/usr/bin/tnt.wad"), "Final Doom: TNT: Evilution"}}));
}

}  // namespace
}  // namespace gorvik::discover
