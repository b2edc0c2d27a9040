/*
 * Checks zip listing and gzip streaming on real files in a temporary directory. The damaged zips
 * are made by patching single bytes of a good one, so each failure has one known cause.
 */
#include <gtest/gtest.h>

#include "client/internal/archive/entries.h"
#include "client/internal/archive/gzip.h"
#include "tests/support/archive_builder.h"
#include "tests/support/tempdir.h"

namespace gorvik::archive {
namespace {

using testsupport::ArchiveBuilder;

// The "../" name must come back unchanged, since listing applies no destination check.
TEST(ZipEntryNames, CentralDirectoryOrderWithoutExtracting) {
  testsupport::TempDir dir;
  ArchiveBuilder(ArchiveBuilder::Format::kZip)
      .Dir("maps")
      .File("maps/map01.wad", std::string(100000, 'x'))
      .File("../escape.txt", "names are listed as stored")
      .WriteTo(dir.Join("a.zip"));
  auto fs = sys::NewOSFS();
  auto names = ZipEntryNames(*fs, dir.Join("a.zip"));
  ASSERT_TRUE(names.ok()) << names.error().message();
  EXPECT_EQ(*names, (std::vector<std::string>{"maps/", "maps/map01.wad", "../escape.txt"}));

  // A directory that claims more entries or bytes than the file holds.
  std::string zip = testsupport::ReadFileOrEmpty(dir.Join("a.zip"));
  std::string lying = zip;
  // Searched from the back because the end record follows the entries; the patches below are
  // offsets from its signature.
  const std::size_t end = lying.rfind("PK\x05\x06");
  ASSERT_NE(end, std::string::npos);
  // Both bytes of the little-endian entry count become 0xFF, so 65535 entries are claimed where 3
  // exist. Counting from 0, entry 3 is the first one missing.
  lying[end + 10] = '\xff';  // entries: 0xFF03
  lying[end + 11] = '\xff';
  testsupport::WriteFileOrDie(dir.Join("lie.zip"), lying);
  auto lie = ZipEntryNames(*fs, dir.Join("lie.zip"));
  ASSERT_FALSE(lie.ok());
  EXPECT_EQ(lie.error().message().rfind("zip: " + dir.Join("lie.zip") + ": bad central directory entry 3: ", 0), 0u)
      << lie.error().message();
  std::string big = zip;
  // This is the top byte of the little-endian size, which makes it at least 0x7F000000, about 2
  // GB.
  big[end + 15] = '\x7f';  // directory size beyond the file
  testsupport::WriteFileOrDie(dir.Join("big.zip"), big);
  EXPECT_EQ(ZipEntryNames(*fs, dir.Join("big.zip")).error().message(),
            "zip: " + dir.Join("big.zip") + ": central directory beyond end of file");
}

TEST(GunzipFile, StreamsWithACap) {
  testsupport::TempDir dir;
  const std::string text(200000, 'a');
  testsupport::WriteFileOrDie(dir.Join("t.gz"), testsupport::GzipBytes(text));
  testsupport::WriteFileOrDie(dir.Join("plain"), "not compressed");
  auto fs = sys::NewOSFS();
  std::string got;
  auto sink = [&](std::string_view c) {
    got.append(c);
    return Error();
  };
  ASSERT_TRUE(GunzipFile(*fs, dir.Join("t.gz"), 0, sink).ok());
  // Compared before the next calls, which share this sink and could append to got.
  EXPECT_EQ(got, text);
  EXPECT_EQ(GunzipFile(*fs, dir.Join("t.gz"), 1000, sink).message(),
            "gzip: " + dir.Join("t.gz") + ": more than 1000 bytes decompressed");
  EXPECT_EQ(GunzipFile(*fs, dir.Join("plain"), 0, sink).message(),
            "gzip: " + dir.Join("plain") + ": not a gzip stream");
  // The sink's own error comes back as it is, without the "gzip: " prefix.
  EXPECT_EQ(GunzipFile(*fs, dir.Join("t.gz"), 0, [](std::string_view) { return Error::New("stop"); }).message(),
            "stop");
}

}  // namespace
}  // namespace gorvik::archive
