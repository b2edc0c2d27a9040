#include "client/internal/statusbar/statusbar.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

namespace gorvik::statusbar {
namespace {

const platform::Paths kPaths{"/data", "/config", "/cache"};
const std::string kStore = "/data/statusbars";

struct Store : ::testing::Test {
  sys::MemFS fs;
  void SetUp() override { ASSERT_TRUE(fs.MkdirAll("/src", 0755).ok()); }
  void Put(const std::string& path, const std::string& data) {
    ASSERT_TRUE(fs.MkdirAll(path.substr(0, path.rfind('/')), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(path, data, 0644).ok());
  }
};

TEST_F(Store, ImportAcceptsOnlyStatusBarExtensions) {
  struct Case {
    std::string src;
    std::string want;  // stored name, or the error text
  } cases[] = {
      {"/src/BAR.WAD", "BAR.WAD"},
      {"/src/wide.pk3", "wide.pk3"},
      {"/src/wide.Pk7", "wide.Pk7"},
      {"/src/bar.zip", "status bar must be a .wad/.pk3/.pk7 file, got \".zip\""},
      {"/src/bar", "status bar must be a .wad/.pk3/.pk7 file, got \"\""},
      // A dot in a directory name is not the file's extension.
      {"/src/v1.wad/bar", "status bar must be a .wad/.pk3/.pk7 file, got \"\""},
      {"/src/..", "status bar must be a .wad/.pk3/.pk7 file, got \".\""},
      {"/src/.", "status bar must be a .wad/.pk3/.pk7 file, got \".\""},
      {"", "status bar must be a .wad/.pk3/.pk7 file, got \"\""},
  };
  for (const auto& c : cases) {
    if (!c.src.empty() && c.src.back() != '.') Put(c.src, "bytes of " + c.src);
    auto got = ImportFile(fs, kPaths, c.src);
    if (got.ok()) {
      EXPECT_EQ(*got, c.want) << c.src;
      EXPECT_EQ(fs.Files()[kStore + "/" + *got], "bytes of " + c.src);
      EXPECT_EQ(fs.ModeOf(kStore + "/" + *got), 0644u);
    } else {
      EXPECT_EQ(got.error().message(), c.want) << c.src;
    }
  }
  EXPECT_FALSE(fs.Exists(kStore + "/bar.zip"));
  EXPECT_FALSE(fs.Exists(kStore + "/bar"));
}

TEST_F(Store, ImportOfANameAlreadyStored) {
  Put("/src/bar.wad", "one");
  ASSERT_TRUE(ImportFile(fs, kPaths, "/src/bar.wad").ok());

  // The same bytes again: the stored name, and nothing is written.
  fs.ClearLog();
  auto again = ImportFile(fs, kPaths, "/src/bar.wad");
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(*again, "bar.wad");
  EXPECT_TRUE(fs.Log().empty()) << testing::PrintToString(fs.Log());

  // Other bytes under the same name: refused, and the stored file stays.
  Put("/other/bar.wad", "two");
  auto clash = ImportFile(fs, kPaths, "/other/bar.wad");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().message(), "a different \"bar.wad\" already exists in the status-bar store; rename the file");
  EXPECT_EQ(fs.Files()[kStore + "/bar.wad"], "one");

  // A directory of that name in the store is never written over.
  ASSERT_TRUE(fs.MkdirAll(kStore + "/dir.wad", 0755).ok());
  Put("/src/dir.wad", "x");
  auto dir = ImportFile(fs, kPaths, "/src/dir.wad");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(
      dir.error().message(),
      "status bar \"dir.wad\" in the store is not a file (/data/statusbars/dir.wad); remove it or rename the file");
}

TEST_F(Store, ImportWritesAtomicallyAndPassesReadErrorsOn) {
  Put("/src/bar.wad", "data");
  fs.ClearLog();
  ASSERT_TRUE(ImportFile(fs, kPaths, "/src/bar.wad").ok());
  // Written to a temporary file and renamed over the target.
  bool renamed = false;
  for (const auto& op : fs.Log()) {
    EXPECT_NE(op, "write " + kStore + "/bar.wad");
    renamed = renamed || (op.rfind("rename ", 0) == 0 && op.find(" " + kStore + "/bar.wad") != std::string::npos);
  }
  EXPECT_TRUE(renamed) << testing::PrintToString(fs.Log());

  auto missing = ImportFile(fs, kPaths, "/src/gone.wad");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(errs::kNotExist)) << missing.error().message();
  EXPECT_FALSE(fs.Exists(kStore + "/gone.wad"));

  // A failed write leaves no store file behind.
  Put("/src/late.wad", "late");
  fs.FailOn("rename", "", Error::New("disk full"));
  EXPECT_FALSE(ImportFile(fs, kPaths, "/src/late.wad").ok());
  EXPECT_FALSE(fs.Exists(kStore + "/late.wad"));
}

TEST(Effective, FirstLayerThatIsSetWins) {
  struct Case {
    std::string wad, iwad, engine, global;
    std::string name;
    bool explicitChoice;
  } cases[] = {
      {"None", "i.wad", "e.wad", "g.wad", "", true},
      {"NONE", "", "", "", "", true},
      {"w.wad", "i.wad", "e.wad", "g.wad", "w.wad", true},
      {"", "i.wad", "e.wad", "g.wad", "i.wad", false},
      {"", "", "e.wad", "g.wad", "e.wad", false},
      {"", "", "", "g.wad", "g.wad", false},
      {"", "", "", "", "", false},
      // "none" is reserved only for the WAD's own choice.
      {"", "none", "", "g.wad", "none", false},
  };
  for (const auto& c : cases) {
    auto [name, ex] = effective(c.wad, c.iwad, c.engine, c.global);
    EXPECT_EQ(name, c.name) << c.wad << "|" << c.iwad << "|" << c.engine << "|" << c.global;
    EXPECT_EQ(ex, c.explicitChoice) << c.wad << "|" << c.iwad << "|" << c.engine << "|" << c.global;
  }
}

TEST_F(Store, ResolveFindsStoreFilesAndSkipsOnlyMissingDefaults) {
  Put(kStore + "/wide.wad", "w");
  Put(kStore + "/global.pk3", "g");
  ASSERT_TRUE(fs.MkdirAll(kStore + "/folder.wad", 0755).ok());
  struct Case {
    std::string wad, iwad, engine, global;
    std::string want;  // path, "" for none, or "error: <text>"
  } cases[] = {
      {"wide.wad", "", "", "global.pk3", kStore + "/wide.wad"},
      {"None", "wide.wad", "wide.wad", "global.pk3", ""},
      {"", "wide.wad", "", "", kStore + "/wide.wad"},
      {"", "", "", "global.pk3", kStore + "/global.pk3"},
      {"", "", "", "", ""},
      // A default that is not in the store (or not a file there) is skipped;
      // the layers below it are not consulted.
      {"", "gone.wad", "", "global.pk3", ""},
      {"", "", "folder.wad", "", ""},
      {"gone.wad", "", "", "global.pk3",
       "error: status bar \"gone.wad\" not found in store (/data/statusbars/gone.wad)"},
      {"folder.wad", "", "", "",
       "error: status bar \"folder.wad\" in the store is not a file (/data/statusbars/folder.wad); remove it or rename "
       "the file"},
      // Names reach nothing outside the store, explicit or default.
      {"bars/wide.wad", "", "", "", "error: status bar name \"bars/wide.wad\" must be a bare filename"},
      {"..", "", "", "", "error: status bar name \"..\" must be a bare filename"},
      {".", "", "", "", "error: status bar name \".\" must be a bare filename"},
      {"..\\wide.wad", "", "", "", "error: status bar name \"..\\\\wide.wad\" must be a bare filename"},
      {"", "", "", "../../config/config.toml",
       "error: status bar name \"../../config/config.toml\" must be a bare filename"},
  };
  for (const auto& c : cases) {
    auto got = Resolve(c.wad, c.iwad, c.engine, c.global, kPaths, fs);
    const std::string label = c.wad + "|" + c.iwad + "|" + c.engine + "|" + c.global;
    if (c.want.rfind("error: ", 0) == 0) {
      ASSERT_FALSE(got.ok()) << label;
      EXPECT_EQ("error: " + got.error().message(), c.want) << label;
    } else {
      ASSERT_TRUE(got.ok()) << label << ": " << got.error().message();
      EXPECT_EQ(got->value_or(""), c.want) << label;
    }
  }
}

}  // namespace
}  // namespace gorvik::statusbar
