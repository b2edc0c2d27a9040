/*
 * Runs the local source against real files in a temporary directory. The first test covers
 * Resolve: which paths become a match, which give an empty list and which are refused with a
 * message. The second feeds ids straight to Fetch and checks where the bytes end up, what is used
 * in place and what is left in the cache afterwards.
 */
#include "client/internal/wads/source/local/local.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/internal/sys/filepath.h"
#include "tests/support/tempdir.h"

namespace gorvik::wads::source::local {
namespace {

namespace stdfs = std::filesystem;

// Members are initialised in this order, and it matters: cache is derived from dir, and src is
// built from fs and cache.
struct World {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::string cache = dir.Join("cache/downloads");
  Local src{*fs, cache};
};

TEST(Local, ResolvesLoadableFilesAndDirectories) {
  World w;
  testsupport::WriteFileOrDie(w.dir.Join("maps/Sky.WAD"), "W");
  testsupport::WriteFileOrDie(w.dir.Join("maps/readme.txt"), "T");
  // The spaces around the path check the trimming, and the upper-case extension checks that letter
  // case is ignored.
  auto file = w.src.Resolve(sys::Context(), "  " + w.dir.Join("maps/Sky.WAD") + " ");
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file->size(), 1u);
  EXPECT_EQ((*file)[0].display_name, "Sky.WAD");
  EXPECT_EQ((*file)[0].id, w.dir.Join("maps/Sky.WAD"));
  EXPECT_EQ((*file)[0].hint, (*file)[0].id);

  // The trailing slash must not leave the display name empty.
  auto dir = w.src.Resolve(sys::Context(), w.dir.Join("maps") + "/");
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(dir->size(), 1u);
  EXPECT_EQ((*dir)[0].display_name, "maps");

  // A missing path is an empty list and not an error, even with a loadable extension.
  EXPECT_TRUE(w.src.Resolve(sys::Context(), w.dir.Join("nothing.wad"))->empty());

  // An archive is taken by its content, whatever its name; other files say
  // what they are.
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"pack", std::string("PK\x03\x04rest", 8)},
                                    {"maps.rar", "Rar!\x1a\x07\x00"},
                                    {"maps.7z", std::string("7z\xBC\xAF\x27\x1C", 6)},
                                    {"rar-named.bin", "Rar!\x1a\x07\x01\x00"}}) {
    // None of these names passes the extension check, so each match comes from the bytes alone.
    testsupport::WriteFileOrDie(w.dir.Join("maps/" + name), bytes);
    EXPECT_EQ(w.src.Resolve(sys::Context(), w.dir.Join("maps/" + name))->size(), 1u) << name;
  }
  // "fake.7z" holds just the first two bytes of the signature, so its name does not save it. The
  // bytes of "MAP01" stop at the first NUL when the string is built, which still leaves the
  // four-letter tag that selects the rename advice.
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"readme.txt", "T", "is not a WAD, PK3/PK7, zip, 7z or RAR archive or DeHackEd patch"},
      {"fake.7z", "7z", "is not a WAD, PK3/PK7, zip, 7z or RAR archive or DeHackEd patch"},
      {"MAP01", "PWAD\x01\0\0\0", "is a WAD file without the .wad extension"},
  };
  for (const auto& tc : cases) {
    testsupport::WriteFileOrDie(w.dir.Join(std::string("maps/") + tc.name), tc.bytes);
    auto got = w.src.Resolve(sys::Context(), w.dir.Join(std::string("maps/") + tc.name));
    ASSERT_FALSE(got.ok()) << tc.name;
    EXPECT_NE(got.error().message().find(tc.says), std::string::npos) << got.error().message();
  }
}

// Both sources are called map.wad, so a cache keyed by file name alone would let the second copy
// overwrite the first.
TEST(Local, FetchCopiesIntoTheCacheWithoutClobbering) {
  World w;
  testsupport::WriteFileOrDie(w.dir.Join("a/map.wad"), "first");
  testsupport::WriteFileOrDie(w.dir.Join("b/map.wad"), "second");
  Match a, b;
  a.id = w.dir.Join("a/map.wad");
  b.id = w.dir.Join("b/map.wad");
  auto ra = w.src.Fetch(sys::Context(), a);
  auto rb = w.src.Fetch(sys::Context(), b);
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_NE(ra->archive_path, rb->archive_path) << "same name, different files";
  EXPECT_EQ(stdfs::path(ra->archive_path).filename(), "map.wad");
  // rfind with position 0 is a prefix test: the copy must lie under the cache directory.
  EXPECT_EQ(ra->archive_path.rfind(w.cache + sys::filepath::Separator(), 0), 0u);
  EXPECT_EQ(testsupport::ReadFileOrEmpty(ra->archive_path), "first");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(rb->archive_path), "second");
  EXPECT_EQ(ra->original_url, a.id);
  EXPECT_EQ(ra->source_kind, "local");

  // Fetching the cached copy again uses it where it is and keeps its bytes.
  Match again;
  again.id = ra->archive_path;
  auto rc = w.src.Fetch(sys::Context(), again);
  ASSERT_TRUE(rc.ok());
  EXPECT_EQ(rc->archive_path, ra->archive_path);
  EXPECT_EQ(testsupport::ReadFileOrEmpty(ra->archive_path), "first");

  // A directory is used in place.
  Match d;
  d.id = w.dir.Join("a");
  EXPECT_EQ(w.src.Fetch(sys::Context(), d)->archive_path, d.id);

  Match gone;
  // Nothing was created at this path, so the copy fails when it opens its source, and the cause
  // must carry the "local.Fetch: " prefix.
  gone.id = w.dir.Join("gone.wad");
  auto err = w.src.Fetch(sys::Context(), gone);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message().rfind("local.Fetch: ", 0), 0u);
  // The failed fetch stops before it creates a temporary file, so this mainly shows that the
  // successful copies were renamed and left nothing behind.
  for (const auto& e : stdfs::recursive_directory_iterator(w.cache)) {
    EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace gorvik::wads::source::local
