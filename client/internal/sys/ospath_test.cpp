/*
 * Checks the path calls against the running system rather than a fake. Expected values are built
 * with filepath, so the same assertions hold with either separator. The file tests work in a
 * temporary directory with non-ASCII names and create what they look up, which shows that the
 * returned text still opens the real file.
 */
#include "client/internal/sys/ospath.h"

#include <gtest/gtest.h>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "tests/support/tempdir.h"

namespace gorvik::sys {
namespace {

namespace fp = filepath;

TEST(AbsPath, RelativePathsJoinTheWorkingDirectoryKeepingEveryLetter) {
  auto cwd = AbsPath(".");
  ASSERT_TRUE(cwd.ok()) << cwd.error().message();
  EXPECT_TRUE(fp::IsAbs(*cwd)) << *cwd;
  // Under MinGW std::filesystem read such text in the ANSI code page and
  // turned "ü" into "Ã¼".
  for (const std::string rel : {"mein level ü.wad", "Spiele/Ünter/../Œuvre ☃.wad", "x"}) {
    auto abs = AbsPath(rel);
    ASSERT_TRUE(abs.ok()) << rel;
    EXPECT_EQ(*abs, fp::Join(*cwd, rel)) << rel;
  }
  const std::string root = fp::Separator() == '/' ? "/srv" : "C:\\srv";
  EXPECT_EQ(*AbsPath(root + "/a/../Spiele ü/level.wad"), fp::Join(root, "Spiele ü", "level.wad"));
}

TEST(AbsPath, FindsRealFilesWithSpacesNonASCIIAndLongNames) {
  testsupport::TempDir tmp;
  // The loop below adds folders until the path has at least 300 bytes, beyond the 260 of MAX_PATH
  // on Windows, while each single name stays short.
  std::string dir = tmp.Join("Spiele ü ☃");
  while (dir.size() < 300) dir = fp::Join(dir, "ein langer Ordnername für Wads");
  auto fs = NewOSFS();
  ASSERT_TRUE(fs->MkdirAll(dir, 0755).ok());
  const std::string file = fp::Join(dir, "mein level ü.wad");
  ASSERT_TRUE(fs->WriteFile(file, "PWAD", 0644).ok());
  // The ".." follows a file, not a directory, so it has to be resolved in the text.
  auto abs = AbsPath(file + "/../mein level ü.wad");
  ASSERT_TRUE(abs.ok()) << abs.error().message();
  EXPECT_EQ(*abs, file);
  EXPECT_TRUE(fs->Stat(*abs).ok());
}

TEST(FreeSpace, OfAPathOrItsNearestExistingParent) {
  testsupport::TempDir tmp;
  auto here = FreeSpace(tmp.Path());
  ASSERT_TRUE(here.ok()) << here.error().message();
  EXPECT_GT(*here, 0);
  // Neither "not yet" nor "made ü" exists, so the lookup climbs two levels before it gets an
  // answer.
  auto later = FreeSpace(tmp.Join("not yet/made ü"));
  ASSERT_TRUE(later.ok()) << later.error().message();
  EXPECT_GT(*later, 0);
  EXPECT_TRUE(fp::IsAbs(TempDir())) << TempDir();
}

}  // namespace
}  // namespace gorvik::sys
