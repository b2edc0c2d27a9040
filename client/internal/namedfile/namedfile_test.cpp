/*
 * Checks name lookup and listing on an in-memory file system, covering letter case, names that are
 * not plain file names, and directories that look like matches.
 */
#include "client/internal/namedfile/namedfile.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

namespace gorvik::namedfile {
namespace {

TEST(Resolve, CaseInsensitiveWithExactFirst) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll("/p/doom2x.toml", 0755).ok());  // a directory is never a match
  ASSERT_TRUE(fs.WriteFile("/p/doom2.toml", "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile("/p/DOOM2.toml", "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile("/p/straße.TOML", "", 0644).ok());
  // Neither file is spelled "Doom2", so both match by folding and the byte-wise first wins. Once
  // the exact spelling exists, it is preferred.
  EXPECT_EQ(*Resolve(fs, "/p", "Doom2", ".toml"), "/p/DOOM2.toml");
  ASSERT_TRUE(fs.WriteFile("/p/Doom2.toml", "", 0644).ok());
  EXPECT_EQ(*Resolve(fs, "/p", "Doom2", ".toml"), "/p/Doom2.toml");
  // The file on disk ends in ".TOML", which the case-sensitive extension test rejects before the
  // stems are compared.
  auto miss = Resolve(fs, "/p", "STRASSE", ".toml");
  ASSERT_FALSE(miss.ok());
  EXPECT_TRUE(sys::IsNotExist(miss.error()));
  EXPECT_EQ(miss.error().message(), "namedfile.Resolve: /p/STRASSE.toml: file does not exist");
}

TEST(Resolve, NeverLeavesTheDirectory) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll("/c/profiles", 0755).ok());
  ASSERT_TRUE(fs.WriteFile("/c/config.toml", "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile("/c/profiles/a.toml", "", 0644).ok());
  // Several of these would lead to a file that exists, "sub/../a" even to one inside the
  // directory, yet they are refused by form alone. The explicit length 3 keeps the zero byte and
  // the "b" after it.
  const std::vector<std::string> names = {"../config", "/c/config", "sub/../a", "..", ".", "", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    auto r = Resolve(fs, "/c/profiles", name, ".toml");
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(sys::IsNotExist(r.error())) << name;
  }
  EXPECT_EQ(Resolve(fs, "/c/profiles", "../config", ".toml").error().message(),
            "namedfile.Resolve: \"../config\" is not a file name in /c/profiles: file does not exist");
}

TEST(List, SortedAndMissingDirIsEmpty) {
  sys::MemFS fs;
  EXPECT_TRUE(List(fs, "/none", ".toml")->empty());
  ASSERT_TRUE(fs.MkdirAll("/p/sub.toml", 0755).ok());
  ASSERT_TRUE(fs.WriteFile("/p/b.toml", "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile("/p/A.toml", "", 0644).ok());
  ASSERT_TRUE(fs.WriteFile("/p/c.txt", "", 0644).ok());
  // "A" sorts before "b" by byte value; the directory sub.toml and c.txt are left out.
  EXPECT_EQ(*List(fs, "/p", ".toml"), (std::vector<std::string>{"A", "b"}));
}

}  // namespace
}  // namespace gorvik::namedfile
