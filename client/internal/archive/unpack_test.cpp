/*
 * Builds small RAR and 7z archives in memory, unpacks them into an in-memory filesystem and
 * compares the files left there with what went in. Each archive under test gets a new World, so
 * one unpack cannot see files written by another. Besides plain extraction, the tests cover names
 * that climb out of the destination, broken input and the cap on total size. The last test needs
 * no filesystem and hands leading bytes straight to Sniff.
 */
#include <gtest/gtest.h>

#include <map>

#include "client/internal/archive/archive.h"
#include "shared/base/strings.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/rar_7z.h"

namespace gorvik::archive {
namespace {

using testsupport::HostPath;

struct World {
  sys::MemFS fs;
  const std::string dest = HostPath("/games/x");
  const std::string archive = HostPath("/dl/a.bin");

  explicit World(const std::string& bytes) {
    EXPECT_TRUE(fs.MkdirAll(dest, 0755).ok());
    EXPECT_TRUE(fs.MkdirAll(HostPath("/dl"), 0755).ok());
    EXPECT_TRUE(fs.WriteFile(archive, bytes, 0644).ok());
  }
  Error Unpack(const Limits& limits = {}) { return Unpack7zOrRar(fs, archive, dest, limits); }
  // Every file but the archive, by its path below dest.
  std::map<std::string, std::string> Written() const {
    std::map<std::string, std::string> out;
    for (const auto& [path, data] : fs.Files()) {
      // The archive lies outside dest, so it would fail the prefix check below.
      if (path == archive) continue;
      EXPECT_TRUE(strs::HasPrefix(path, dest)) << "written outside the destination: " << path;
      // The + 1 drops the separator after dest. Keys keep the host's separators, which is why
      // nested expected names go through HostPath.
      out[path.substr(dest.size() + 1)] = data;
    }
    return out;
  }
};

// Answers the same free space for whatever path is asked, so the cap tests don't depend on a real
// disk.
FreeSpaceFn Plenty() {
  return [](const std::string&) -> Result<std::int64_t> { return kGiB; };
}

const testsupport::ArchiveFiles kMaps = {{"maps/map01.wad", "PWAD one"}, {"readme.txt", "hello"}};

TEST(Rar, ExtractsStoredFilesAndRefusesEscapingNames) {
  World w(testsupport::RarStored(kMaps));
  ASSERT_TRUE(w.Unpack().ok());
  EXPECT_EQ(w.Written(),
            (std::map<std::string, std::string>{{HostPath("maps/map01.wad"), "PWAD one"}, {"readme.txt", "hello"}}));

  World evil(testsupport::RarStored({{"ok.wad", "fine"}, {"../evil.wad", "no"}}));
  Error err = evil.Unpack();
  EXPECT_EQ(err.message(), "rar: refusing path outside destination: ../evil.wad");
  // This is where the name would resolve: ../evil.wad seen from /games/x.
  EXPECT_FALSE(evil.fs.Exists(HostPath("/games/evil.wad")));
}

TEST(Rar, DamagedOrForeignFilesFailWithTheReason) {
  std::string cut = testsupport::RarStored(kMaps);
  cut.resize(cut.size() / 2);
  // The explicit length 7 keeps the trailing zero byte, which a plain C string would lose.
  for (const std::string& bytes : {cut, std::string("Rar!\x1a\x07\x00", 7), std::string("not an archive")}) {
    World w(bytes);
    Error err = w.Unpack();
    EXPECT_FALSE(err.ok());
    EXPECT_FALSE(err.message().empty());
  }
}

TEST(Rar, TotalSizeIsCappedExactly) {
  const std::string data(1000, 'x');
  // Two files of 1000 bytes add up to 2000, so a cap of 2000 must still pass and 1999 must fail.
  for (const auto& [cap, ok] : {std::pair{std::int64_t{2000}, true}, std::pair{std::int64_t{1999}, false}}) {
    World w(testsupport::RarStored({{"a.wad", data}, {"b.wad", data}}));
    Error err = w.Unpack(Limits{cap, Plenty(), 0});
    EXPECT_EQ(err.ok(), ok) << cap << ": " << err.message();
    if (!ok) {
      EXPECT_TRUE(err.Is(kErrTooLarge)) << err.message();
      // Not even a.wad may stay behind, although its 1000 bytes alone fit under the cap.
      EXPECT_TRUE(w.Written().empty());
    }
  }
}

TEST(SevenZip, ExtractsWithinLimitsAndRefusesEscapingNames) {
  World w(testsupport::SevenZipBytes(kMaps));
  ASSERT_TRUE(w.Unpack().ok());
  EXPECT_EQ(w.Written(),
            (std::map<std::string, std::string>{{HostPath("maps/map01.wad"), "PWAD one"}, {"readme.txt", "hello"}}));

  World evil(testsupport::SevenZipBytes({{"../evil.wad", "no"}}));
  EXPECT_EQ(evil.Unpack().message(), "7z: refusing path outside destination: ../evil.wad");

  const std::string data(1000, 'x');
  for (const auto& [cap, ok] : {std::pair{std::int64_t{2000}, true}, std::pair{std::int64_t{1999}, false}}) {
    World capped(testsupport::SevenZipBytes({{"a.wad", data}, {"b.wad", data}}));
    Error err = capped.Unpack(Limits{cap, Plenty(), 0});
    EXPECT_EQ(err.ok(), ok) << cap << ": " << err.message();
    // Checked in both rows: the error is kErrTooLarge exactly when the cap is exceeded.
    EXPECT_EQ(err.Is(kErrTooLarge), !ok) << err.message();
  }
}

TEST(Sniff, TheFirstBytesTellTheFormat) {
  // A familiar start is not enough: PK followed by 01 02, or a bare 7z, stays unknown.
  const std::pair<std::string, Kind> cases[] = {
      {std::string("PK\x03\x04", 4), Kind::kZip},
      {std::string("PK\x05\x06", 4), Kind::kZip},
      {std::string("PK\x07\x08", 4), Kind::kZip},
      {std::string("PK\x01\x02", 4), Kind::kUnknown},
      {"Rar!\x1a\x07", Kind::kRar},
      {std::string("Rar!\x1a\x07\x01\x00", 8), Kind::kRar},
      {std::string("7z\xBC\xAF\x27\x1C", 6), Kind::k7z},
      {"7z", Kind::kUnknown},
      {"PWAD", Kind::kUnknown},
      {"", Kind::kUnknown},
  };
  for (const auto& [head, want] : cases) EXPECT_EQ(Sniff(head), want) << head;
}

}  // namespace
}  // namespace gorvik::archive
