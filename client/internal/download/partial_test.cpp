#include "client/internal/download/partial.h"

#include <gtest/gtest.h>

#include "tests/support/memfs.h"

namespace gorvik::download {
namespace {

// A record is taken only for its own address, with a validator, and with at
// least the bytes it counts in the file: a kill after the record was written
// leaves more, and those count.
TEST(Partial, TakenOnlyWhenItCanBeContinued) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll("/k", 0755).ok());
  const std::string dest = "/k/map.zip";
  const std::string url = "https://example.org/map.zip";
  ASSERT_TRUE(SavePartial(fs, dest, {url, "\"e1\"", "", 10}).ok());
  EXPECT_FALSE(LoadPartial(fs, dest, url).has_value()) << "no file";
  ASSERT_TRUE(fs.WriteFile(PartPath(dest), std::string(25, 'x'), 0600).ok());
  auto p = LoadPartial(fs, dest, url);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->received, 25);
  EXPECT_EQ(p->etag, "\"e1\"");
  EXPECT_FALSE(LoadPartial(fs, dest, url + "2").has_value());

  ASSERT_TRUE(fs.WriteFile(PartPath(dest), std::string(5, 'x'), 0600).ok());
  EXPECT_FALSE(LoadPartial(fs, dest, url).has_value()) << "fewer bytes than recorded";
  ASSERT_TRUE(SavePartial(fs, dest, {url, "", "", 0}).ok());
  EXPECT_FALSE(LoadPartial(fs, dest, url).has_value()) << "no validator";
  for (const char* bad : {"", "[]", "{\"url\": 3}", "{\"url\": \"https://example.org/map.zip\", \"etag\": \"a\"}"}) {
    ASSERT_TRUE(fs.WriteFile(PartMetaPath(dest), bad, 0600).ok());
    EXPECT_FALSE(LoadPartial(fs, dest, url).has_value()) << bad;
  }
  // A validator that is not UTF-8 is stored all the same.
  EXPECT_TRUE(SavePartial(fs, dest, {url, "\"\xff\xfe\"", "", 5}).ok());

  RemovePartial(fs, dest);
  EXPECT_FALSE(fs.Exists(PartPath(dest)));
  EXPECT_FALSE(fs.Exists(PartMetaPath(dest)));
}

}  // namespace
}  // namespace gorvik::download
