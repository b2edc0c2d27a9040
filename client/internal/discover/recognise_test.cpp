#include "client/internal/discover/recognise.h"

#include <gtest/gtest.h>

#include "client/internal/iwads/iwads.h"
#include "client/internal/wadfile/wadfile.h"
#include "shared/digest/digest.h"
#include "tests/support/forwardfs.h"
#include "tests/support/gamewad.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::discover {
namespace {

using testsupport::GameWAD;
using testsupport::HostPath;

// The recognised game's id; "?" for an IWAD of no recognised game, "-" for
// what is not an IWAD.
std::string What(sys::FS& fs, const std::string& base, std::span<const KnownRelease> known = KnownReleases()) {
  auto r = Recognise(fs, HostPath("/wads/" + base), iwads::CanonicalName(base), known);
  if (!r) return "-";
  return r->game ? std::string(r->game->id) : "?";
}

TEST(Recognise, GamesByTheirLumps) {
  struct Case {
    std::string file;
    std::string bytes;
    std::string want;
  };
  const std::string doom2 = GameWAD({"PLAYPAL", "COLORMAP", "STBAR", "MAP01", "THINGS", "MAP32"});
  const Case cases[] = {
      {.file = "doom2.wad", .bytes = doom2, .want = "doom2"},
      // Renamed or oddly cased, still Doom II; Final Doom's files hold the
      // same kind of lumps and are told apart by their names.
      {.file = "Doom2 (1).WAD", .bytes = doom2, .want = "doom2"},
      {.file = "TNT.WAD", .bytes = doom2, .want = "tnt"},
      {.file = "Plutonia.wad", .bytes = doom2, .want = "plutonia"},
      {.file = "doom.wad",
       .bytes = GameWAD({"PLAYPAL", "STBAR", "E1M1", "E2M1", "E3M1", "E4M1"}),
       .want = "ultimate-doom"},
      {.file = "doom.wad", .bytes = GameWAD({"PLAYPAL", "STBAR", "E1M1", "E2M1", "E3M1"}), .want = "doom"},
      {.file = "doom1.wad", .bytes = GameWAD({"PLAYPAL", "STBAR", "E1M1", "E1M9"}), .want = "doom-shareware"},
      {.file = "freedoom1.wad",
       .bytes = GameWAD({"FREEDOOM", "PLAYPAL", "STBAR", "E1M1", "E4M1"}),
       .want = "freedoom1"},
      // A Freedoom IWAD renamed to stand in for Doom II is still Freedoom.
      {.file = "doom2.wad", .bytes = GameWAD({"FREEDOOM", "PLAYPAL", "STBAR", "MAP01"}), .want = "freedoom2"},
      {.file = "freedm.wad", .bytes = GameWAD({"FREEDOOM", "FREEDM", "PLAYPAL", "STBAR", "MAP01"}), .want = "freedm"},
      // Game data without Doom's status bar (Heretic, Hexen), or with fewer
      // maps than Doom's shareware episode (Chex Quest): an IWAD of a game
      // not recognised.
      {.file = "heretic.wad", .bytes = GameWAD({"PLAYPAL", "E1M1", "E2M1"}), .want = "?"},
      {.file = "chex.wad", .bytes = GameWAD({"PLAYPAL", "STBAR", "E1M1", "E1M5"}), .want = "?"},
      // Not IWADs: an add-on, an add-on given the IWAD header (maps but no
      // palette), a palette but no map, a bad directory, a short file.
      {.file = "doom2.wad", .bytes = GameWAD({"PLAYPAL", "STBAR", "MAP01"}, "PWAD"), .want = "-"},
      {.file = "doom2.wad", .bytes = GameWAD({"MAP01", "THINGS", "LINEDEFS"}), .want = "-"},
      {.file = "doom2.wad", .bytes = GameWAD({"PLAYPAL", "STBAR", "MAPINFO", "E1"}), .want = "-"},
      {.file = "doom2.wad", .bytes = GameWAD({"PLAYPAL", "STBAR", "MAP01"}).substr(0, 30), .want = "-"},
      {.file = "doom2.wad", .bytes = "IWAD", .want = "-"},
  };
  for (const Case& c : cases) {
    sys::MemFS fs;
    ASSERT_TRUE(fs.MkdirAll(HostPath("/wads"), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(HostPath("/wads/" + c.file), c.bytes, 0644).ok());
    EXPECT_EQ(What(fs, c.file), c.want) << c.file << " " << testing::PrintToString(c.bytes);
  }
  sys::MemFS empty;
  EXPECT_EQ(What(empty, "missing.wad"), "-");
}

// Counts the bytes read through it.
class CountingFS : public testsupport::ForwardFS {
 public:
  using ForwardFS::ForwardFS;
  std::size_t read = 0;
  Result<std::unique_ptr<sys::File>> Open(const std::string& path) override {
    auto f = ForwardFS::Open(path);
    if (!f.ok()) return f;
    return std::unique_ptr<sys::File>(std::make_unique<Counted>(std::move(*f), read));
  }

 private:
  struct Counted : sys::File {
    Counted(std::unique_ptr<sys::File> f, std::size_t& n) : f_(std::move(f)), n_(n) {}
    const std::string& Name() const override { return f_->Name(); }
    Result<std::size_t> Read(char* buf, std::size_t n) override {
      auto got = f_->Read(buf, n);
      if (got.ok()) n_ += *got;
      return got;
    }
    Error Write(std::string_view d) override { return f_->Write(d); }
    Error Seek(std::int64_t off) override { return f_->Seek(off); }
    Error Sync() override { return f_->Sync(); }
    Error Close() override { return f_->Close(); }
    std::unique_ptr<sys::File> f_;
    std::size_t& n_;
  };
};

// A release known by digest is recognised whatever its name and lumps; a
// file is hashed only when its length is a known release's, and otherwise
// only its header and directory are read.
TEST(Recognise, KnownReleasesByDigestHashingOnlyFilesOfTheirLength) {
  auto wad = wadfile::Encode("IWAD", {{"PLAYPAL", std::string(768, 'p')},
                                      {"STBAR", std::string(64, 's')},
                                      {"MAP01", ""},
                                      {"THINGS", std::string(8192, 't')}});
  ASSERT_TRUE(wad.ok());
  digest::Md5 md5;
  ASSERT_TRUE(md5.Available());
  md5.Update(*wad);
  const std::string digest = md5.HexFinal();
  const KnownRelease known[] = {
      {.size = 99, .md5 = "00000000000000000000000000000000", .game_id = "doom2", .release = "x"},
      {.size = wad->size(), .md5 = digest, .game_id = "tnt", .release = "test"},
  };

  sys::MemFS mem;
  ASSERT_TRUE(mem.MkdirAll(HostPath("/wads"), 0755).ok());
  ASSERT_TRUE(mem.WriteFile(HostPath("/wads/renamed.wad"), *wad, 0644).ok());
  CountingFS fs(mem);
  auto r = Recognise(fs, HostPath("/wads/renamed.wad"), "RENAMED", known);
  ASSERT_TRUE(r && r->game);
  EXPECT_EQ(r->game->id, "tnt");
  EXPECT_TRUE(r->by_digest);
  EXPECT_GE(fs.read, wad->size());

  // One byte changed: no longer the release, recognised by its lumps.
  std::string changed = *wad;
  changed[20] ^= 1;
  ASSERT_TRUE(mem.WriteFile(HostPath("/wads/renamed.wad"), changed, 0644).ok());
  EXPECT_EQ(What(fs, "renamed.wad", known), "doom2");

  // A length no known release has: nothing but the header and directory read.
  ASSERT_TRUE(mem.WriteFile(HostPath("/wads/renamed.wad"), *wad + "extra", 0644).ok());
  fs.read = 0;
  r = Recognise(fs, HostPath("/wads/renamed.wad"), "RENAMED", known);
  ASSERT_TRUE(r && r->game);
  EXPECT_FALSE(r->by_digest);
  EXPECT_EQ(fs.read, wadfile::kHeaderSize + 4 * wadfile::kEntrySize);
}

// Every known release names a game in the table, by a well-formed digest.
TEST(Recognise, TablesAgree) {
  for (const KnownRelease& k : KnownReleases()) {
    EXPECT_NE(GameByID(k.game_id), nullptr) << k.game_id;
    EXPECT_EQ(k.md5.size(), 32u) << k.game_id;
    EXPECT_EQ(k.md5.find_first_not_of("0123456789abcdef"), std::string_view::npos) << k.game_id;
  }
}

}  // namespace
}  // namespace gorvik::discover
