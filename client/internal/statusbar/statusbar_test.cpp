/*
 * Tests importing into the status-bar store, choosing among the layers, and resolving a choice to
 * a store path. The store tests run against an in-memory file system whose operation log, file
 * modes and injected failures let them check how a file is written as well as the outcome. Where a
 * store test loops over a table, its rows share one file system, so what one row stores is still
 * there for the next. Expected error texts are spelled out in full, so a change of wording in the
 * code has to be made here too.
 */
#include "client/internal/statusbar/statusbar.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

#include "shared/base/format.h"
#include "tests/support/hostpath.h"
namespace gorvik::statusbar {
namespace {

std::string P(std::string_view posix) { return testsupport::HostPath(posix); }

const platform::Paths kPaths{P("/data"), P("/config"), P("/cache")};
// Spelled out rather than taken from kPaths: if the code put the store elsewhere under the data
// directory, the lookups below would fail.
const std::string kStore = P("/data/statusbars");

// googletest builds a new fixture for each test, so files, log entries and injected failures do
// not carry over between tests.
struct Store : ::testing::Test {
  sys::MemFS fs;
  void SetUp() override { ASSERT_TRUE(fs.MkdirAll(P("/src"), 0755).ok()); }
  // A failed ASSERT returns from Put alone; the calling test is marked as failed but runs on.
  void Put(const std::string& path, const std::string& data) {
    ASSERT_TRUE(fs.MkdirAll(sys::filepath::Dir(path), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(path, data, 0644).ok());
  }
};

// The files created here start with "PWAD", so their content passes and the extension decides. The
// stored name keeps the source's letter case: "wide.Pk7" stays "wide.Pk7".
TEST_F(Store, ImportAcceptsOnlyStatusBarExtensions) {
  struct Case {
    std::string src;
    std::string want;  // stored name, or the error text
  } cases[] = {
      {P("/src/BAR.WAD"), "BAR.WAD"},
      {P("/src/wide.pk3"), "wide.pk3"},
      {P("/src/wide.Pk7"), "wide.Pk7"},
      {P("/src/bar.zip"), "status bar must be a .wad/.pk3/.pk7 file, got \".zip\""},
      {P("/src/bar"), "status bar must be a .wad/.pk3/.pk7 file, got \"\""},
      // A dot in a directory name is not the file's extension.
      {P("/src/v1.wad/bar"), "status bar must be a .wad/.pk3/.pk7 file, got \"\""},
      {P("/src/.."), "status bar must be a .wad/.pk3/.pk7 file, got \".\""},
      {P("/src/."), "status bar must be a .wad/.pk3/.pk7 file, got \".\""},
      {"", "status bar must be a .wad/.pk3/.pk7 file, got \"\""},
  };
  for (const auto& c : cases) {
    // The empty path and those ending in '.' name no file to create. ImportFile refuses them for
    // their extension before it reads anything.
    if (!c.src.empty() && c.src.back() != '.') Put(c.src, "PWAD bytes of " + c.src);
    auto got = ImportFile(fs, kPaths, c.src);
    // want holds either a name or an error text, so a case that ends the other way than planned
    // fails its comparison.
    if (got.ok()) {
      EXPECT_EQ(*got, c.want) << c.src;
      EXPECT_EQ(fs.Files()[sys::filepath::Join(kStore, *got)], "PWAD bytes of " + c.src);
      EXPECT_EQ(fs.ModeOf(sys::filepath::Join(kStore, *got)), 0644u);
    } else {
      EXPECT_EQ(got.error().message(), c.want) << c.src;
    }
  }
  EXPECT_FALSE(fs.Exists(sys::filepath::Join(kStore, "bar.zip")));
  EXPECT_FALSE(fs.Exists(sys::filepath::Join(kStore, "bar")));
}

// A status bar is taken by what the file holds, not only by its name: a
// text file named .wad would break every launch it applies to.
TEST_F(Store, ImportTakesOnlyWADsZipsAnd7zArchives) {
  const struct {
    std::string name, bytes;
    bool ok;
  } cases[] = {
      {"iwad.wad", "IWAD\1\0\0\0", true},
      {"bar.wad", "PWAD\0\0\0\0", true},
      {"zip.pk3", std::string("PK\x03\x04", 4) + "rest", true},
      {"empty.pk3", std::string("PK\x05\x06", 4) + std::string(18, '\0'), true},
      {"seven.pk7", std::string("7z\xbc\xaf\x27\x1c", 6) + "rest", true},
      {"text.wad", "# my status bar settings\n", false},
      {"short.pk3", "PK", false},
      {"empty.wad", "", false},
      {"rar.pk7", "Rar!\x1a\x07\x00", false},
  };
  // Names differ from row to row, so no import meets a file stored by an earlier one.
  for (const auto& c : cases) {
    Put(P("/src/") + c.name, c.bytes);
    auto got = ImportFile(fs, kPaths, P("/src/") + c.name);
    EXPECT_EQ(got.ok(), c.ok) << c.name;
    // A refused file must leave nothing in the store, so the same flag gives both the result and
    // the file's presence.
    EXPECT_EQ(fs.Exists(sys::filepath::Join(kStore, c.name)), c.ok) << c.name;
    // Testing got as well keeps error() from being called on an import that succeeded against
    // expectation, which the first EXPECT_EQ has already reported.
    if (!c.ok && !got.ok()) {
      // The message quotes the full source path, because ImportFile passes src and not the base
      // name to CheckContent.
      EXPECT_EQ(got.error().message(), Sprintf("status bar %q is not a WAD, PK3 or PK7 file: it starts with neither a "
                                               "WAD header nor a zip or 7z signature",
                                               P("/src/") + c.name));
    }
  }
}

TEST_F(Store, ImportOfANameAlreadyStored) {
  Put(P("/src/bar.wad"), "PWAD one");
  ASSERT_TRUE(ImportFile(fs, kPaths, P("/src/bar.wad")).ok());

  // The same bytes again: the stored name, and nothing is written.
  fs.ClearLog();
  // This import still looks up the target and reads both files, so the check for an empty log
  // holds only if the log leaves such reads out.
  auto again = ImportFile(fs, kPaths, P("/src/bar.wad"));
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(*again, "bar.wad");
  EXPECT_TRUE(fs.Log().empty()) << testing::PrintToString(fs.Log());

  // Other bytes under the same name: refused, and the stored file stays.
  Put(P("/other/bar.wad"), "PWAD two");
  auto clash = ImportFile(fs, kPaths, P("/other/bar.wad"));
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().message(), "a different \"bar.wad\" already exists in the status-bar store; rename the file");
  EXPECT_EQ(fs.Files()[sys::filepath::Join(kStore, "bar.wad")], "PWAD one");

  // A directory of that name in the store is never written over.
  ASSERT_TRUE(fs.MkdirAll(sys::filepath::Join(kStore, "dir.wad"), 0755).ok());
  // The content is a valid WAD start, so the import gets past the signature check and reaches the
  // test for a directory.
  Put(P("/src/dir.wad"), "PWADx");
  auto dir = ImportFile(fs, kPaths, P("/src/dir.wad"));
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "status bar \"dir.wad\" in the store is not a file (" +
                                       sys::filepath::Join(kStore, "dir.wad") + "); remove it or rename the file");
}

TEST_F(Store, ImportWritesAtomicallyAndPassesReadErrorsOn) {
  Put(P("/src/bar.wad"), "PWAD data");
  fs.ClearLog();
  ASSERT_TRUE(ImportFile(fs, kPaths, P("/src/bar.wad")).ok());
  // Written to a temporary file and renamed over the target.
  bool renamed = false;
  for (const auto& op : fs.Log()) {
    // A direct write to the target would show up as this entry, and could leave a partial store
    // file if it were cut short.
    EXPECT_NE(op, "write " + sys::filepath::Join(kStore, "bar.wad"));
    renamed = renamed || (op.rfind("rename ", 0) == 0 &&
                          op.find(" " + sys::filepath::Join(kStore, "bar.wad")) != std::string::npos);
  }
  EXPECT_TRUE(renamed) << testing::PrintToString(fs.Log());

  auto missing = ImportFile(fs, kPaths, P("/src/gone.wad"));
  ASSERT_FALSE(missing.ok());
  // The kind of error is checked and not its text, which comes from the file system.
  EXPECT_TRUE(missing.error().Is(errs::kNotExist)) << missing.error().message();
  EXPECT_FALSE(fs.Exists(sys::filepath::Join(kStore, "gone.wad")));

  // A failed write leaves no store file behind.
  Put(P("/src/late.wad"), "PWAD late");
  fs.FailOn("rename", "", Error::New("disk full"));
  // The rename is the step that gives the data its store name, so when it fails the import must
  // report it and the name must stay absent.
  EXPECT_FALSE(ImportFile(fs, kPaths, P("/src/late.wad")).ok());
  EXPECT_FALSE(fs.Exists(sys::filepath::Join(kStore, "late.wad")));
}

// Only strings are compared here and no store is involved, so the names need not exist. From the
// third row on, the layers are emptied one at a time from the top, and each time the next one down
// must win.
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
    auto [name, ex] = Effective(c.wad, c.iwad, c.engine, c.global);
    EXPECT_EQ(name, c.name) << c.wad << "|" << c.iwad << "|" << c.engine << "|" << c.global;
    EXPECT_EQ(ex, c.explicitChoice) << c.wad << "|" << c.iwad << "|" << c.engine << "|" << c.global;
  }
}

TEST_F(Store, ResolveFindsStoreFilesAndSkipsOnlyMissingDefaults) {
  // A usable WAD, a text file with a WAD name, a zip and a directory. With names that are not
  // stored at all, they give the table its usable and unusable choices.
  Put(sys::filepath::Join(kStore, "wide.wad"), "PWADw");
  Put(sys::filepath::Join(kStore, "notes.wad"), "this is a text file\n");
  Put(sys::filepath::Join(kStore, "global.pk3"), std::string("PK\x03\x04g", 5));
  ASSERT_TRUE(fs.MkdirAll(sys::filepath::Join(kStore, "folder.wad"), 0755).ok());
  struct Case {
    std::string wad, iwad, engine, global;
    std::string want;  // path, "" for none, or "error: <text>"
  } cases[] = {
      {"wide.wad", "", "", "global.pk3", sys::filepath::Join(kStore, "wide.wad")},
      {"None", "wide.wad", "wide.wad", "global.pk3", ""},
      {"", "wide.wad", "", "", sys::filepath::Join(kStore, "wide.wad")},
      {"", "", "", "global.pk3", sys::filepath::Join(kStore, "global.pk3")},
      {"", "", "", "", ""},
      // A default that is not in the store (or not a file there) is skipped;
      // the layers below it are not consulted.
      {"", "gone.wad", "", "global.pk3", ""},
      {"", "", "folder.wad", "", ""},
      {"", "", "", "notes.wad", ""},
      {"notes.wad", "", "", "",
       "error: status bar \"notes.wad\" is not a WAD, PK3 or PK7 file: it starts with neither a WAD header nor a zip "
       "or 7z signature"},
      {"gone.wad", "", "", "global.pk3",
       "error: status bar \"gone.wad\" not found in store (" + sys::filepath::Join(kStore, "gone.wad") + ")"},
      {"folder.wad", "", "", "",
       "error: status bar \"folder.wad\" in the store is not a file (" + sys::filepath::Join(kStore, "folder.wad") +
           "); remove it or rename "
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
    // Resolve only reads the store, so the order of the rows does not matter.
    auto got = Resolve(c.wad, c.iwad, c.engine, c.global, kPaths, fs);
    const std::string label = c.wad + "|" + c.iwad + "|" + c.engine + "|" + c.global;
    if (c.want.rfind("error: ", 0) == 0) {
      ASSERT_FALSE(got.ok()) << label;
      EXPECT_EQ("error: " + got.error().message(), c.want) << label;
    } else {
      ASSERT_TRUE(got.ok()) << label << ": " << got.error().message();
      // value_or turns nullopt into "", which no expected store path equals, so no status bar and
      // a found one stay distinct.
      EXPECT_EQ(got->value_or(""), c.want) << label;
    }
  }
}

}  // namespace
}  // namespace gorvik::statusbar
