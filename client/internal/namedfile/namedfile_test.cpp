#include "client/internal/namedfile/namedfile.h"

#include <gtest/gtest.h>

#include "client/internal/sys/memfs.h"

namespace gorvik::namedfile {
namespace {

TEST(Resolve, CaseInsensitiveWithExactFirst) {
  sys::MemFS fs;
  ASSERT_FALSE(fs.MkdirAll("/p/doom2x.toml", 0755));  // a directory is never a match
  ASSERT_FALSE(fs.WriteFile("/p/doom2.toml", "", 0644));
  ASSERT_FALSE(fs.WriteFile("/p/DOOM2.toml", "", 0644));
  ASSERT_FALSE(fs.WriteFile("/p/straße.TOML", "", 0644));
  EXPECT_EQ(*Resolve(fs, "/p", "Doom2", ".toml"), "/p/DOOM2.toml");
  ASSERT_FALSE(fs.WriteFile("/p/Doom2.toml", "", 0644));
  EXPECT_EQ(*Resolve(fs, "/p", "Doom2", ".toml"), "/p/Doom2.toml");
  auto miss = Resolve(fs, "/p", "STRASSE", ".toml");
  ASSERT_FALSE(miss.ok());
  EXPECT_TRUE(sys::IsNotExist(miss.error()));
  EXPECT_EQ(miss.error().message(), "namedfile.Resolve: /p/STRASSE.toml: file does not exist");
}

TEST(List, SortedAndMissingDirIsEmpty) {
  sys::MemFS fs;
  EXPECT_TRUE(List(fs, "/none", ".toml")->empty());
  ASSERT_FALSE(fs.MkdirAll("/p/sub.toml", 0755));
  ASSERT_FALSE(fs.WriteFile("/p/b.toml", "", 0644));
  ASSERT_FALSE(fs.WriteFile("/p/A.toml", "", 0644));
  ASSERT_FALSE(fs.WriteFile("/p/c.txt", "", 0644));
  EXPECT_EQ(*List(fs, "/p", ".toml"), (std::vector<std::string>{"A", "b"}));
}

}  // namespace
}  // namespace gorvik::namedfile
