#include "client/internal/wadfile/wadfile.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

#include <map>

namespace gorvik::wadfile {
namespace {

std::string U32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

std::string RawEntry(std::uint32_t pos, std::uint32_t size, std::string_view name8) {
  std::string field(name8);
  field.resize(kNameSize, '\0');
  return U32(pos) + U32(size) + field;
}

class WadFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs.MkdirAll("/w", 0755).ok()); }
  void Put(const std::string& path, const std::string& bytes) { ASSERT_TRUE(fs.WriteFile(path, bytes, 0644).ok()); }
  sys::MemFS fs;
};

TEST_F(WadFileTest, WritesTheDocumentedLayoutAndReadsItBack) {
  const std::vector<Lump> lumps = {{"DSPLASMA", "abc"}, {"e", ""}, {"MAP01", "xy"}};
  ASSERT_TRUE(WritePWAD(fs, "/w/out.wad", lumps).ok());

  const std::string want = "PWAD" + U32(3) + U32(12 + 5) + "abc" + "xy" + RawEntry(12, 3, "DSPLASMA") +
                           RawEntry(15, 0, "e") + RawEntry(15, 2, "MAP01");
  EXPECT_EQ(fs.Files().at("/w/out.wad"), want);
  EXPECT_EQ(fs.ModeOf("/w/out.wad"), 0644u);

  auto dir = ReadDirectory(fs, "/w/out.wad");
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_EQ(dir->magic, "PWAD");
  ASSERT_EQ(dir->entries.size(), 3u);
  EXPECT_EQ(dir->entries[0].Name(), "DSPLASMA");
  EXPECT_EQ(dir->entries[2].Name(), "MAP01");

  for (const Lump& l : lumps) {
    auto got = ReadLump(fs, "/w/out.wad", l.name);
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_TRUE(got->has_value()) << l.name;
    EXPECT_EQ(**got, l.data);
  }
}

TEST_F(WadFileTest, WriterReplacesAWholeFileAndRefusesLongNames) {
  Put("/w/out.wad", "old contents");
  ASSERT_TRUE(WritePWAD(fs, "/w/out.wad", {}).ok());
  EXPECT_EQ(fs.Files().at("/w/out.wad"), "PWAD" + U32(0) + U32(12));

  fs.ClearLog();
  Error err = WritePWAD(fs, "/w/long.wad", {{"OK", "1"}, {"NINECHARS", "2"}});
  EXPECT_EQ(err.message(), "lump name \"NINECHARS\" exceeds 8 chars");
  EXPECT_TRUE(fs.Log().empty());
  EXPECT_FALSE(fs.Exists("/w/long.wad"));

  fs.FailOn("rename", "/w/out.wad", Error::New("disk full"));
  EXPECT_EQ(WritePWAD(fs, "/w/out.wad", {{"A", "1"}}).message(), "disk full");
  EXPECT_EQ(fs.Files().at("/w/out.wad"), "PWAD" + U32(0) + U32(12));  // old file intact
  EXPECT_EQ(fs.Files().size(), 1u);                                   // no temporary left
}

TEST_F(WadFileTest, NamesMatchByteForByteAndTheFirstEntryWins) {
  const std::string data = "1234";
  Put("/w/names.wad", "IWAD" + U32(4) + U32(16) + data + RawEntry(12, 1, "dsplasma") +
                          RawEntry(13, 1, std::string("DS\0junk", 7)) + RawEntry(14, 1, "DS") + RawEntry(15, 1, "DS"));
  auto dir = ReadDirectory(fs, "/w/names.wad");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->entries[1].Name(), "DS");  // the name ends at the first zero byte

  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"dsplasma", "1"},    {"DSPLASMA", std::nullopt},  // letter case matters
      {"DS", "3"},                                       // bytes after a zero count: the "DS\0junk" entry is skipped
      {"dsplasmaXYZ", "1"},                              // only the first 8 characters are compared
      {"", std::nullopt},
  };
  for (const auto& [name, want] : cases) {
    auto got = ReadLump(fs, "/w/names.wad", name);
    ASSERT_TRUE(got.ok()) << name;
    EXPECT_EQ(*got, want) << name;
  }
}

TEST_F(WadFileTest, DamagedFilesAreErrorsNotOverreads) {
  const std::string one = RawEntry(12, 4, "LUMP");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PWAD\1", "file too short (5 bytes)"},
      {"WAD2" + U32(0) + U32(12), "not a WAD (magic=\"WAD2\")"},
      {"PWAD" + U32(1) + U32(4) + one, "directory offset 4 overlaps header"},
      {"PWAD" + U32(0xffffffffu) + U32(12) + one, "directory overruns file (end=68719476732, len=28)"},
      {"PWAD" + U32(2) + U32(12) + one, "directory overruns file (end=44, len=28)"},
      {"PWAD" + U32(1) + U32(12) + RawEntry(12, 17, "LUMP"), "lump \"LUMP\" overruns file"},
      {"PWAD" + U32(1) + U32(12) + RawEntry(0xfffffff0u, 0x20, "LUMP"), "lump \"LUMP\" overruns file"},
  };
  for (const auto& [bytes, want] : cases) {
    Put("/w/bad.wad", bytes);
    auto got = ReadLump(fs, "/w/bad.wad", "LUMP");
    ASSERT_FALSE(got.ok()) << want;
    EXPECT_EQ(got.error().message(), want);
  }

  auto missing = ReadLump(fs, "/w/none.wad", "LUMP");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(sys::IsNotExist(missing.error()));
}

// A file of any claimed length whose bytes exist only at chosen offsets
// (zero elsewhere); it counts what is read.
class SparseFile : public sys::File {
 public:
  std::map<std::uint64_t, std::string> parts;
  std::uint64_t size = 0, pos = 0, bytes_read = 0;
  const std::string& Name() const override { return name_; }
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    const std::size_t k = pos >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, size - pos));
    for (std::size_t i = 0; i < k; ++i) buf[i] = At(pos + i);
    pos += k;
    bytes_read += k;
    return k;
  }
  Error Seek(std::int64_t off) override {
    pos = static_cast<std::uint64_t>(off);
    return Error();
  }
  Error Write(std::string_view) override { return Error::New("read-only"); }
  Error Sync() override { return Error(); }
  Error Close() override { return Error(); }

 private:
  char At(std::uint64_t p) const {
    auto it = parts.upper_bound(p);
    if (it == parts.begin()) return 0;
    --it;
    return p - it->first < it->second.size() ? it->second[p - it->first] : 0;
  }
  std::string name_ = "sparse.wad";
};

TEST(WadFileLarge, ReadsOnlyHeaderDirectoryAndTheLumpAskedFor) {
  // A 3.5 GB WAD: offsets above 2^31 must read as unsigned.
  SparseFile f;
  f.size = 3'500'000'000ull;
  const std::uint32_t dir_at = 3'400'000'000u, lump_at = 3'000'000'000u;
  f.parts[0] = "IWAD" + U32(2) + U32(dir_at);
  f.parts[lump_at] = "payload";
  f.parts[dir_at] = RawEntry(12, 100, "FILLER") + RawEntry(lump_at, 7, "DSPLASMA");

  auto dir = ReadDirectory(f, f.size);
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  const Entry* e = dir->Find("DSPLASMA");
  ASSERT_NE(e, nullptr);
  auto data = ReadEntry(f, *dir, *e, "DSPLASMA");
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(*data, "payload");
  EXPECT_EQ(f.bytes_read, kHeaderSize + 2 * kEntrySize + 7);
}

TEST(WadFileReal, ReadsTheFreedoomIWAD) {
  const std::string path = "/usr/share/games/doom/freedoom2.wad";
  auto fs = sys::NewOSFS();
  if (!fs->Stat(path).ok()) GTEST_SKIP() << path << " is not installed";
  auto dir = ReadDirectory(*fs, path);
  ASSERT_TRUE(dir.ok()) << dir.error().message();
  EXPECT_EQ(dir->magic, "IWAD");
  EXPECT_NE(dir->Find("MAP01"), nullptr);
  auto lump = ReadLump(*fs, path, "DSPLASMA");
  ASSERT_TRUE(lump.ok()) << lump.error().message();
  ASSERT_TRUE(lump->has_value());
  ASSERT_GE((*lump)->size(), 8u);
  EXPECT_EQ((**lump)[0], 3);  // a DMX sound
}

}  // namespace
}  // namespace gorvik::wadfile
