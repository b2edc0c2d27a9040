#include "client/internal/fsutil/fsutil.h"

#include <gtest/gtest.h>

#include "client/internal/sys/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::fsutil {
namespace {

TEST(WriteFileAtomic, ReplacesDurablyAndLeavesNoTemp) {
  sys::MemFS fs;
  ASSERT_FALSE(fs.MkdirAll("/c", 0755));
  ASSERT_FALSE(fs.WriteFile("/c/config.toml", "old", 0600));
  ASSERT_FALSE(WriteFileAtomic(fs, "/c/config.toml", "new", 0600));
  EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{"/c/config.toml", "new"}}));
  EXPECT_EQ(fs.ModeOf("/c/config.toml"), 0600u);
  const auto log = fs.Log();
  // The data is synced before the rename makes it visible.
  auto sync = std::find_if(log.begin(), log.end(), [](auto& s) { return s.rfind("sync /c/config.toml.tmp-", 0) == 0; });
  auto ren = std::find_if(log.begin(), log.end(), [](auto& s) { return s.rfind("rename ", 0) == 0; });
  ASSERT_NE(sync, log.end());
  ASSERT_NE(ren, log.end());
  EXPECT_LT(sync, ren);
}

TEST(WriteFileAtomic, FailuresKeepTheOldFile) {
  for (const char* op : {"write", "sync", "chmod", "rename"}) {
    sys::MemFS fs;
    ASSERT_FALSE(fs.MkdirAll("/c", 0755));
    ASSERT_FALSE(fs.WriteFile("/c/state.json", "old", 0644));
    fs.FailOn(op, op == std::string("rename") ? "/c/state.json" : "", Error::New("injected"));
    if (op != std::string("rename")) fs.FailOn(op, "/c/state.json.tmp-1", Error::New("injected"));
    EXPECT_EQ(WriteFileAtomic(fs, "/c/state.json", "new", 0644).message(), "injected") << op;
    EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{"/c/state.json", "old"}})) << op;
  }
}

TEST(ReplaceFile, AtomicWithoutFlush) {
  sys::MemFS fs;
  ASSERT_FALSE(fs.MkdirAll("/e", 0755));
  ASSERT_FALSE(fs.WriteFile("/e/dsda-doom.cfg", "old", 0644));
  fs.FailOn("rename", "/e/dsda-doom.cfg", Error::New("injected"));
  EXPECT_TRUE(ReplaceFile(fs, "/e/dsda-doom.cfg", "new", 0644));
  EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{"/e/dsda-doom.cfg", "old"}}));
  sys::MemFS ok;
  ASSERT_FALSE(ok.MkdirAll("/e", 0755));
  ASSERT_FALSE(ReplaceFile(ok, "/e/dsda-doom.cfg", "new", 0644));
  EXPECT_EQ(*ok.ReadFile("/e/dsda-doom.cfg"), "new");
  for (const auto& entry : ok.Log()) EXPECT_EQ(entry.rfind("sync", 0), std::string::npos) << entry;
}

TEST(WriteFileAtomic, MissingDirectoryCreatesNothing) {
  sys::MemFS fs;
  EXPECT_TRUE(WriteFileAtomic(fs, "/nodir/x", "1", 0644));
  EXPECT_TRUE(fs.Files().empty());
}

TEST(WriteFileAtomic, RealFilesystem) {
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  ASSERT_FALSE(WriteFileAtomic(*fs, dir.Join("f"), "data", 0600));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(dir.Join("f")), "data");
  EXPECT_EQ(fs->Stat(dir.Join("f"))->mode, 0600u);
  EXPECT_EQ(fs->ReadDir(dir.path())->size(), 1u);
}

}  // namespace
}  // namespace gorvik::fsutil
