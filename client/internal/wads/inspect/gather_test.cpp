/*
 * Runs Gatherer, Sniff and the hash functions on the real filesystem inside a throwaway directory.
 * The gather tests build their inputs with the archive helpers, gather them through UnpackArchive,
 * then compare the staged tree or the error message and look for stray files. The route taken
 * depends on staging: an empty one is unpacked into directly, a filled one by way of a scratch
 * directory, so some tests call GatherInto again on a staging directory that already exists.
 * link_dir stays empty throughout, which leaves the hard-link branch of placing a file unused.
 */
#include "client/internal/wads/inspect/gather.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/internal/wads/inspect/inspect.h"
#include "shared/digest/digest.h"
#include "tests/support/archive_builder.h"
#include "tests/support/hostpath.h"
#include "tests/support/rar_7z.h"
#include "tests/support/tempdir.h"

namespace gorvik::inspect {
namespace {

namespace stdfs = std::filesystem;
using testsupport::ArchiveBuilder;
using Format = ArchiveBuilder::Format;

// Inputs under in/, staging and scratch directories under tmp/; whatever a
// gather does must stay inside a "gorvik-staged.tmp-*" directory of tmp/.
struct World {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  // Holds a reference to *fs and reads dir's path while being built, so both have to be declared
  // before it.
  Gatherer g{*fs, dir.Join("tmp")};
  // tmp/ has to exist even when a gather fails early, since ExpectContained and the is_empty
  // checks list it.
  World() { stdfs::create_directories(dir.Join("tmp")); }
  // A name may contain a folder, as "sub/deep.wad" does; the path returned can be handed straight
  // to the gatherer.
  std::string In(const std::string& name, const std::string& data) {
    testsupport::WriteFileOrDie(dir.Join("in/" + name), data);
    return dir.Join("in/" + name);
  }
  std::string Zip(const std::string& name, ArchiveBuilder b) {
    // A test may call this before any In(), so in/ is made here.
    stdfs::create_directories(dir.Join("in"));
    b.WriteTo(dir.Join("in/" + name));
    return dir.Join("in/" + name);
  }
  // Paths below staging, relative and sorted.
  std::vector<std::string> Tree(const std::string& staging) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(staging)) {
      // The generic form gives "/" on every platform, so the expected trees need no variants; the
      // UTF-8 bytes are then copied unchanged into a plain string.
      const std::u8string rel = stdfs::relative(e.path(), staging).generic_u8string();
      out.push_back(std::string(rel.begin(), rel.end()) + (e.is_directory() ? "/" : ""));
    }
    // Directory iteration has no fixed order, and the callers compare whole vectors.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Nothing beside the staging directories in tmp/, nothing new in the test
  // directory besides in/ and tmp/.
  void ExpectContained() {
    // rfind with position 0 is a prefix test. A scratch "gorvik-unzip" directory left behind fails
    // here.
    for (const auto& e : stdfs::directory_iterator(dir.Join("tmp"))) {
      EXPECT_EQ(e.path().filename().string().rfind("gorvik-staged.tmp-", 0), 0u) << e.path();
    }
    // Staging lies two levels below the test directory, so an entry "../../evil.wad" written as
    // named would turn up in this listing.
    for (const auto& e : stdfs::directory_iterator(dir.Path())) {
      const std::string n = e.path().filename().string();
      EXPECT_TRUE(n == "in" || n == "tmp") << e.path();
    }
  }
};

// Staging is empty here, so the zip is unpacked straight into it and FlattenSingleSubdir then
// drops "Pack/".
TEST(Gather, ZipWithOneWrappingFolderStagesItsFilesAtTheTop) {
  World w;
  const std::string zip =
      w.Zip("pack.zip", std::move(ArchiveBuilder(Format::kZip).File("Pack/map.wad", "W").File("Pack/fix.deh", "D")));
  auto staging = w.g.UnpackArchive(zip);
  ASSERT_TRUE(staging.ok()) << staging.error().message();
  EXPECT_EQ(stdfs::path(*staging).parent_path(), stdfs::path(w.dir.Join("tmp")));
  EXPECT_EQ(w.Tree(*staging), (std::vector<std::string>{"fix.deh", "map.wad"}));
  w.ExpectContained();
}

// Two folders and a top-level file mean there is no single wrapper to drop. Only the outer zip is
// extracted; b/inner.zip is staged as an ordinary file.
TEST(Gather, ZipWithTwoFoldersKeepsThemAndNestedArchivesStayFiles) {
  World w;
  const std::string zip = w.Zip("two.zip", std::move(ArchiveBuilder(Format::kZip)
                                                         .File("a/one.wad", "1")
                                                         .File("b/inner.zip", "PK\x03\x04 nested")
                                                         .File("top.txt", "t")));
  auto staging = w.g.UnpackArchive(zip);
  ASSERT_TRUE(staging.ok()) << staging.error().message();
  EXPECT_EQ(w.Tree(*staging), (std::vector<std::string>{"a/", "a/one.wad", "b/", "b/inner.zip", "top.txt"}));
  // Inspect is expected to find nothing to load in this tree, although a/one.wad was staged in a
  // folder.
  EXPECT_EQ(Inspect(*w.fs, *staging).error().message(), "inspect: no loadable files in " + *staging);
}

// Covers the three routes that can meet a taken name: a zip into empty staging, a plain file
// stopped by the Stat in CopyInto, and a zip whose scratch copy is skipped while its tree is moved
// over.
TEST(Gather, FirstFileOfANameWinsAcrossInputs) {
  World w;
  const std::string first = w.Zip("first.zip", std::move(ArchiveBuilder(Format::kZip).File("readme.wad", "first")));
  const std::string second = w.In("readme.wad", "second");
  const std::string third = w.Zip("third.zip", std::move(ArchiveBuilder(Format::kZip).File("readme.wad", "third")));
  auto staging = w.g.UnpackArchive(first);
  ASSERT_TRUE(staging.ok());
  ASSERT_TRUE(w.g.GatherInto(*staging, second).ok());
  ASSERT_TRUE(w.g.GatherInto(*staging, third).ok());
  EXPECT_EQ(testsupport::ReadFileOrEmpty(*staging + testsupport::HostSuffix("/readme.wad")), "first");
}

// Known extensions decide first, so mod.pk3 stays whole although its bytes are a zip. Other names
// are sniffed, which is why the same bytes under "download" are extracted. fake.7z sniffs as
// unknown but is still tried as an archive, so it fails with a reason instead of being copied.
TEST(Gather, DecidesByExtensionAndContent) {
  World w;
  const std::string zip_bytes = ArchiveBuilder(Format::kZip).File("x.wad", "X").Build();
  const struct {
    const char* name;
    std::string data;
    std::vector<std::string> tree;
    // The start of the expected message, or "" when the gather should succeed and tree applies.
    const char* err;
  } cases[] = {
      {"game.rar", testsupport::RarStored({{"Game/map.wad", "W"}, {"Game/fix.deh", "D"}}), {"fix.deh", "map.wad"}, ""},
      {"y.7z", testsupport::SevenZipBytes({{"y.wad", "Y"}, {"sub/z.deh", "Z"}}), {"sub/", "sub/z.deh", "y.wad"}, ""},
      {"download7", testsupport::SevenZipBytes({{"y.wad", "Y"}}), {"y.wad"}, ""},  // taken by its content
      {"x.RAR", "Rar!\x1a\x07\x00", {}, "unpack x.RAR (a RAR archive): "},         // cut off after the marker
      {"fake.7z", "not 7z", {}, "unpack fake.7z (not a 7-Zip or RAR archive): "},
      {"evil.rar",
       testsupport::RarStored({{"../evil.wad", "E"}}),
       {},
       "unpack evil.rar (a RAR archive): rar: refusing path outside destination: ../evil.wad"},
      {"download", zip_bytes, {"x.wad"}, ""},              // no extension, zip content: extracted
      {"download.bin", "PWAD....", {"download.bin"}, ""},  // anything else is copied as it is
      {"MAP.WAD", "PWAD", {"MAP.WAD"}, ""},
      {"mod.pk3", zip_bytes, {"mod.pk3"}, ""},  // containers are loaded whole, not extracted
  };
  for (const auto& tc : cases) {
    // A fresh World for each case, so that tmp/ can be checked for being completely empty after a
    // failure.
    World w2;
    auto staging = w2.g.UnpackArchive(w2.In(tc.name, tc.data));
    if (*tc.err) {
      ASSERT_FALSE(staging.ok()) << tc.name;
      // Only the start is compared, as the unpacker's own reason follows it.
      EXPECT_TRUE(staging.error().message().starts_with(tc.err)) << staging.error().message();
      EXPECT_TRUE(stdfs::is_empty(w2.dir.Join("tmp"))) << tc.name;
      w2.ExpectContained();
      continue;
    }
    ASSERT_TRUE(staging.ok()) << tc.name << ": " << staging.error().message();
    EXPECT_EQ(w2.Tree(*staging), tc.tree) << tc.name;
    w2.ExpectContained();
  }
}

// Passing a directory takes only its own entries: notes.txt fails the extension check and sub/ is
// not entered. c.zip is extracted, not copied, and loses its wrapping c/ folder, so inner.wad ends
// up at the top.
TEST(Gather, LocalDirectoryGivesItsGatherableTopLevelFiles) {
  World w;
  w.In("b.wad", "B");
  w.In("a.deh", "A");
  w.In("notes.txt", "N");
  w.In("sub/deep.wad", "D");
  w.Zip("c.zip", std::move(ArchiveBuilder(Format::kZip).File("c/inner.wad", "C")));
  auto staging = w.g.UnpackArchive(w.dir.Join("in"));
  ASSERT_TRUE(staging.ok()) << staging.error().message();
  EXPECT_EQ(w.Tree(*staging), (std::vector<std::string>{"a.deh", "b.wad", "inner.wad"}));
}

// Names that climb out of the destination refuse the whole archive, so even ok.wad beside such an
// entry is not staged. An absolute name or inner dots that resolve inside are accepted, and a
// symlink entry is written as a regular file.
TEST(Gather, HostileArchivesWriteNothingOutside) {
  const struct {
    const char* name;
    ArchiveBuilder zip;
    const char* err;  // "" when the gather succeeds
    std::vector<std::string> tree;
  } cases[] = {
      {"parent escape",
       std::move(ArchiveBuilder(Format::kZip).File("ok.wad", "1").File("../../evil.wad", "x")),
       "zip: refusing path outside destination: ../../evil.wad",
       {}},
      {"deep escape",
       std::move(ArchiveBuilder(Format::kZip).File("a/../../../../evil.sh", "x")),
       "zip: refusing path outside destination: a/../../../../evil.sh",
       {}},
      {"absolute name lands inside",
       std::move(ArchiveBuilder(Format::kZip).File("/tmp/abs.wad", "1")),
       "",
       {"abs.wad"}},
      {"inner dots stay inside", std::move(ArchiveBuilder(Format::kZip).File("sub/../ok.wad", "1")), "", {"ok.wad"}},
      {"link becomes a file",
       std::move(ArchiveBuilder(Format::kZip).File("m.wad", "1").Symlink("escape.wad", "../../../../etc/passwd")),
       "",
       {"escape.wad", "m.wad"}},
  };
  for (const auto& tc : cases) {
    World w;
    tc.zip.WriteTo(w.dir.Join("in.zip"));
    stdfs::create_directories(w.dir.Join("in"));
    // The zip is moved into in/ because ExpectContained accepts only in/ and tmp/ in the test
    // directory.
    stdfs::rename(w.dir.Join("in.zip"), w.dir.Join("in/x.zip"));
    auto staging = w.g.UnpackArchive(w.dir.Join("in/x.zip"));
    if (*tc.err) {
      ASSERT_FALSE(staging.ok()) << tc.name;
      // The full message is compared: GatherZip passes the error on as it is, without the "unpack
      // <name>" prefix that 7-Zip and RAR failures get.
      EXPECT_EQ(staging.error().message(), tc.err) << tc.name;
    } else {
      ASSERT_TRUE(staging.ok()) << tc.name << ": " << staging.error().message();
      EXPECT_EQ(w.Tree(*staging), tc.tree) << tc.name;
      // Also holds for the cases without an escape.wad, since a missing path is not a symlink.
      EXPECT_FALSE(stdfs::is_symlink(*staging + testsupport::HostSuffix("/escape.wad")));
    }
    w.ExpectContained();
  }
  // A corrupt zip is an error, and its scratch directory is gone too.
  World w;
  // The .zip extension sends this to GatherZip without sniffing, so the extraction itself has to
  // report the damage.
  auto staging = w.g.UnpackArchive(w.In("broken.zip", "PK\x03\x04 and then nothing"));
  EXPECT_FALSE(staging.ok());
  w.ExpectContained();
  EXPECT_TRUE(stdfs::is_empty(w.dir.Join("tmp"))) << "a refused archive leaves no staging directory";
}

// An archive that fails part way leaves staging as it was: an empty one,
// which takes the files where they are unpacked, empty again; one already
// holding files with just those.
TEST(Gather, AnArchiveFailingPartWayLeavesStagingAsItWas) {
  // a.wad is intact and comes first, so the failure in b.bin can strike after a file has already
  // been written.
  std::string damaged = ArchiveBuilder(Format::kZip).File("a.wad", "A").File("b.bin", std::string(200000, 'd')).Build();
  // find gives the name in b.bin's local header, ahead of the central directory; the name is 5
  // bytes long, so the changed byte lies 55 bytes past its end.
  damaged[damaged.find("b.bin") + 60] ^= 0x55;  // inside b.bin's compressed data
  for (bool holding : {false, true}) {
    World w;
    const std::string zip = w.In("damaged.zip", damaged);
    stdfs::create_directories(w.dir.Join("in/none"));
    // Gathering the empty folder in/none succeeds with an empty staging directory, which selects
    // the direct route; first.wad selects the scratch route.
    auto staging = w.g.UnpackArchive(holding ? w.In("first.wad", "F") : w.dir.Join("in/none"));
    ASSERT_TRUE(staging.ok()) << staging.error().message();
    // GatherInto is called directly because UnpackArchive would remove its staging directory on
    // failure, leaving no tree to compare.
    EXPECT_FALSE(w.g.GatherInto(*staging, zip).ok()) << "holding: " << holding;
    EXPECT_EQ(w.Tree(*staging), holding ? std::vector<std::string>{"first.wad"} : std::vector<std::string>{});
    w.ExpectContained();
  }
}

// The cap counts the archive's total: 5 + 5 = 10 bytes pass a cap of 10 and fail one of 9, though
// neither file alone exceeds 9.
TEST(Gather, ArchiveSizeCapPassesExactlyTheCap) {
  for (const std::int64_t cap : {std::int64_t{10}, std::int64_t{9}}) {
    World w;
    w.g.max_bytes = cap;
    const std::string zip =
        w.Zip("p.zip", std::move(ArchiveBuilder(Format::kZip).File("a.wad", "12345").File("b.deh", "67890")));
    auto staging = w.g.UnpackArchive(zip);
    if (cap == 10) {
      ASSERT_TRUE(staging.ok()) << staging.error().message();
      EXPECT_EQ(w.Tree(*staging), (std::vector<std::string>{"a.wad", "b.deh"}));
    } else {
      ASSERT_FALSE(staging.ok());
      EXPECT_TRUE(staging.error().Is(archive::kErrTooLarge)) << staging.error().message();
      EXPECT_TRUE(stdfs::is_empty(w.dir.Join("tmp")));
    }
  }
}

// Each control character becomes one "_", including the two-byte U+009B in ok.deh, and so does the
// lone byte \xe9, which is not valid UTF-8. The well-formed two-byte letter in the last name is
// kept.
TEST(Gather, NamesFromArchivesBecomePrintableUTF8) {
  World w;
  const std::string zip = w.Zip("n.zip", std::move(ArchiveBuilder(Format::kZip)
                                                       .File("evil\x1b]0;t\x07.wad", "1")
                                                       .File("caf\xe9.wad", "2")
                                                       .File("ok\xc2\x9b.deh", "3")
                                                       .File("Ana\xc3\xafs.wad", "4")));
  auto staging = w.g.UnpackArchive(zip);
  ASSERT_TRUE(staging.ok()) << staging.error().message();
  EXPECT_EQ(w.Tree(*staging), (std::vector<std::string>{"Ana\xc3\xafs.wad", "caf_.wad", "evil_]0;t_.wad", "ok_.deh"}));
}

TEST(Gather, SniffAndHashes) {
  World w;
  // An empty zip consists of just its end record, so this signature has to count as a zip too.
  EXPECT_TRUE(Sniff(*w.fs, w.In("a", std::string("PK\x05\x06", 4))) == archive::Kind::kZip);
  EXPECT_TRUE(Sniff(*w.fs, w.In("b", std::string("PK\x07\x08rest", 8))) == archive::Kind::kZip);
  // Three bytes are too few for a signature; the read loop stops at the end of the file and sniffs
  // what it got.
  EXPECT_FALSE(Sniff(*w.fs, w.In("c", "PK\x03")) == archive::Kind::kZip);
  EXPECT_FALSE(Sniff(*w.fs, w.In("d", "PK\x01\x02")) == archive::Kind::kZip);
  EXPECT_FALSE(Sniff(*w.fs, w.dir.Join("missing")) == archive::Kind::kZip);

  EXPECT_EQ(*HashFile(*w.fs, ""), "");
  const std::string file = w.In("x.zip", "contents");
  EXPECT_EQ(*HashFile(*w.fs, file), digest::Sha256Hex("contents"));
  EXPECT_FALSE(HashFile(*w.fs, w.dir.Join("missing")).ok());

  const std::string pin = digest::Sha256Hex("contents");
  // With an empty pin nothing is compared and the digest is simply returned.
  auto upper = HashAndCheckPin(*w.fs, file, "");
  EXPECT_EQ(*upper, pin);
  std::string shouting = pin;
  for (char& c : shouting) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The pin is lower-cased before the comparison, so an upper-case digest matches and the file
  // stays.
  EXPECT_TRUE(HashAndCheckPin(*w.fs, file, shouting).ok());
  // Has to come after the other uses of file, because the mismatch deletes it.
  auto bad = HashAndCheckPin(*w.fs, file, std::string(64, '0'));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "sha256 mismatch for " + file + ": got " + pin + ", want " + std::string(64, '0'));
  EXPECT_FALSE(stdfs::exists(file)) << "a download that fails its pin is removed";
}

}  // namespace
}  // namespace gorvik::inspect
