#include "client/internal/namedfile/namedfile.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

#include "tests/support/hostpath.h"
namespace gorvik::namedfile {
namespace {

std::string P(std::string_view posix) { return testsupport::HostPath(posix); }

TEST(Resolve, CaseInsensitiveWithExactFirst) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(P("/p/doom2x.toml"), 0755).ok());  // a directory is never a match
  ASSERT_TRUE(fs.WriteFile(P("/p/doom2.toml"), "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(P("/p/DOOM2.toml"), "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(P("/p/straße.TOML"), "", 0644).ok());
  EXPECT_EQ(*Resolve(fs, P("/p"), "Doom2", ".toml"), P("/p/DOOM2.toml"));
  ASSERT_TRUE(fs.WriteFile(P("/p/Doom2.toml"), "", 0644).ok());
  EXPECT_EQ(*Resolve(fs, P("/p"), "Doom2", ".toml"), P("/p/Doom2.toml"));
  auto miss = Resolve(fs, P("/p"), "STRASSE", ".toml");
  ASSERT_FALSE(miss.ok());
  EXPECT_TRUE(sys::IsNotExist(miss.error()));
  EXPECT_EQ(miss.error().message(), "namedfile.Resolve: " + P("/p/STRASSE.toml") + ": file does not exist");
}

TEST(Resolve, NeverLeavesTheDirectory) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(P("/c/profiles"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(P("/c/config.toml"), "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(P("/c/profiles/a.toml"), "", 0644).ok());
  const std::vector<std::string> names = {"../config", P("/c/config"),        "sub/../a", "..", ".",
                                          "",          std::string("a\0b", 3)};
  for (const std::string& name : names) {
    auto r = Resolve(fs, P("/c/profiles"), name, ".toml");
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(sys::IsNotExist(r.error())) << name;
  }
  EXPECT_EQ(Resolve(fs, P("/c/profiles"), "../config", ".toml").error().message(),
            "namedfile.Resolve: \"../config\" is not a file name in " + P("/c/profiles") + ": file does not exist");
}

TEST(List, SortedAndMissingDirIsEmpty) {
  sys::MemFS fs;
  EXPECT_TRUE(List(fs, P("/none"), ".toml")->empty());
  ASSERT_TRUE(fs.MkdirAll(P("/p/sub.toml"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(P("/p/b.toml"), "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(P("/p/A.toml"), "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(P("/p/c.txt"), "", 0644).ok());
  EXPECT_EQ(*List(fs, P("/p"), ".toml"), (std::vector<std::string>{"A", "b"}));
}

}  // namespace
}  // namespace gorvik::namedfile
