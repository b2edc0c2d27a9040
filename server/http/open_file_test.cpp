#include "server/http/open_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/tempdir.h"

namespace gorvik::server::http {
namespace {

using testsupport::TempDir;

TEST(OpenBelow, OpensRegularFilesAndNoLinkOrSpecialFile) {
  TempDir dir;
  std::string served = dir.Join("releases");
  testsupport::WriteFileOrDie(served + "/v1.0.0/gorvik.zip", "zip bytes");
  testsupport::WriteFileOrDie(served + "/gorvik-manifest.json", "{}");
  testsupport::WriteFileOrDie(dir.Join("secret.key"), "PRIVATE");
  ASSERT_EQ(::symlink(dir.Join("secret.key").c_str(), (served + "/key.zip").c_str()), 0);
  ASSERT_EQ(::symlink("gorvik-manifest.json", (served + "/inside.json").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path().c_str(), (served + "/up").c_str()), 0);
  ASSERT_EQ(::mkfifo((served + "/pipe.zip").c_str(), 0600), 0);

  auto ok = OpenBelow(served, "v1.0.0/gorvik.zip");
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->size, 9u);
  auto text = ReadWhole(*ok, 100);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "zip bytes");
  EXPECT_FALSE(ReadWhole(*ok, 8).ok());

  // A link is refused wherever it stands, even one that stays inside; so are
  // a FIFO (without waiting for a writer), a directory and odd names.
  for (const char* bad : {"key.zip", "inside.json", "up/secret.key", "pipe.zip", "v1.0.0", "missing.zip",
                          "../secret.key", "v1.0.0/../gorvik-manifest.json", "./gorvik-manifest.json", "", "a//b"}) {
    auto r = OpenBelow(served, bad);
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().Is(kErrNotServed)) << bad;
  }
  // The served directory itself may be reached through a link.
  ASSERT_EQ(::symlink(served.c_str(), dir.Join("alias").c_str()), 0);
  EXPECT_TRUE(OpenBelow(dir.Join("alias"), "gorvik-manifest.json").ok());
}

}  // namespace
}  // namespace gorvik::server::http
