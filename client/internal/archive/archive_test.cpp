/*
 * Unpacks zip, tar.gz and tar.xz archives, lifts a lone top folder and applies size limits, then
 * judges the files, modes, log entries and error texts that result. Most cases build an archive in
 * memory with ArchiveBuilder, unpack it into a new MemFS at kDest and inspect that; some repeat
 * the work on a real disk. UntarGz needs an open file, so its input is stored under /dl in the
 * same MemFS, which the containment check has to pass over. A refused name leaves earlier entries
 * in place, while a broken limit takes back what was written.
 */
#include "client/internal/archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "tests/support/archive_builder.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"
#include "tests/support/umask.h"

namespace gorvik::archive {
namespace {

using testsupport::ArchiveBuilder;
using Format = ArchiveBuilder::Format;

// Expected paths below go through HostPath too, so that both sides of a comparison have the form
// of the host the tests run on.
const std::string kDest = testsupport::HostPath("/games/x");

// Every file MemFS holds, checked to lie inside dest.
void ExpectAllInside(const sys::MemFS& fs, const std::string& dest) {
  for (const auto& [path, data] : fs.Files()) {
    if (strs::HasPrefix(path, testsupport::HostPath("/dl/"))) continue;  // the archive itself
    // The separator is part of the prefix. Without it /games/xy/file would count as inside
    // /games/x, which is the mistake the "../xy/file" case looks for.
    EXPECT_TRUE(strs::HasPrefix(path, dest + sys::filepath::Separator()))
        << "written outside the destination: " << path;
  }
}

// Gives each case its own file system with kDest already made, so files, injected failures and log
// entries do not carry over. It uses EXPECT_TRUE because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::unique_ptr<sys::MemFS> FreshFS() {
  auto fs = std::make_unique<sys::MemFS>();
  EXPECT_TRUE(fs->MkdirAll(kDest, 0755).ok());
  return fs;
}

TEST(Unzip, ExtractsFilesAndFoldersInPlace) {
  // The odd size, 3145739 bytes, is not a multiple of any power-of-two buffer, so the copy has to
  // handle a short last piece.
  const std::string big(3 * 1024 * 1024 + 11, 'w');
  // Names are cleaned before they are joined to the destination: "sub/../ok.txt" lands as ok.txt,
  // and "/abs/path.txt" loses its leading slash and lands under kDest. Neither leaves the
  // destination, so neither is refused.
  const std::string zip = ArchiveBuilder(Format::kZip)
                              .Dir("maps/")
                              .File("maps/map01.wad", big)
                              .File("readme.txt", "hello")
                              .File("sub/../ok.txt", "fine")
                              .File("/abs/path.txt", "rooted names stay inside")
                              .Dir("empty/")
                              .Build();
  auto fs = FreshFS();
  ASSERT_TRUE(UnzipBytes(*fs, zip, kDest, false).ok());
  const auto files = fs->Files();
  EXPECT_EQ(files.at(testsupport::HostPath("/games/x/maps/map01.wad")), big);
  EXPECT_EQ(files.at(testsupport::HostPath("/games/x/readme.txt")), "hello");
  EXPECT_EQ(files.at(testsupport::HostPath("/games/x/ok.txt")), "fine");
  EXPECT_EQ(files.at(testsupport::HostPath("/games/x/abs/path.txt")), "rooted names stay inside");
  // An empty folder has no file to bring it into being, so its own entry must create it.
  EXPECT_TRUE(fs->Exists(testsupport::HostPath("/games/x/empty")));
  ExpectAllInside(*fs, kDest);
  EXPECT_EQ(fs->ModeOf(testsupport::HostPath("/games/x/readme.txt")) & 0777, 0644u);
}

TEST(Unzip, RefusesEntriesLeavingTheDestination) {
  const struct {
    // Joined to /games/x these give /games/evil.txt, again /games/evil.txt after stepping into a,
    // /games/xy/file, and /etc/evil. The last one passes through a folder named x on its way out,
    // so a check that looks at the start of the path before resolving it would be fooled.
    const char* name;
  } cases[] = {{"../evil.txt"}, {"a/../../evil.txt"}, {"../xy/file"}, {"../x/../../etc/evil"}};
  for (const auto& c : cases) {
    const std::string zip = ArchiveBuilder(Format::kZip).File("first.txt", "1").File(c.name, "evil").Build();
    auto fs = FreshFS();
    Error err = UnzipBytes(*fs, zip, kDest, false);
    // The error quotes the name as the archive stores it, not the path it resolves to.
    EXPECT_EQ(err.message(), std::string("zip: refusing path outside destination: ") + c.name);
    // A refusal stops the extraction but undoes nothing: first.txt was written before the bad name
    // was met, and it remains.
    EXPECT_EQ(fs->Files().count(testsupport::HostPath("/games/x/first.txt")), 1u) << "earlier entries stay";
    ExpectAllInside(*fs, kDest);
  }
}

TEST(Unzip, LinksBecomePlainFilesAndExecutableFlagAddsOwnerExecute) {
  // Three modes matter here: a plain 0644, a set-user-id 04755, and a symbolic link whose target
  // climbs out of the destination.
  const std::string zip = ArchiveBuilder(Format::kZip)
                              .File("bin/engine", "ELF", 0644)
                              .File("bin/tool", "x", 04755)
                              .Symlink("bin/escape", "../../../../etc/passwd")
                              .Build();
  for (bool exec : {false, true}) {
    auto fs = FreshFS();
    ASSERT_TRUE(UnzipBytes(*fs, zip, kDest, exec).ok());
    // The flag adds owner execute alone: 0644 | 0100 is 0744, so group and others gain nothing.
    // The mask is 07777 because 0777 would hide set-id bits.
    EXPECT_EQ(fs->ModeOf(testsupport::HostPath("/games/x/bin/engine")) & 07777, exec ? 0744u : 0644u);
    // 04755 loses its set-user-id bit and becomes 0755. Owner execute is already there, so both
    // rounds expect the same mode.
    EXPECT_EQ(fs->ModeOf(testsupport::HostPath("/games/x/bin/tool")) & 07777, 0755u) << "no set-id bits from archives";
    // Lstat looks at the entry itself. Stat would follow a link and could not show that none was
    // made.
    auto link = fs->Lstat(testsupport::HostPath("/games/x/bin/escape"));
    ASSERT_TRUE(link.ok());
    EXPECT_FALSE(link->is_symlink);
    // A zip stores a link's target as the entry's data, so the target text becomes the content of
    // an ordinary file and nothing at that path is touched.
    EXPECT_EQ(fs->Files().at(testsupport::HostPath("/games/x/bin/escape")), "../../../../etc/passwd");
  }
}

TEST(Unzip, FromFileOnDiskStreamsAndKeepsModes) {
  // A real file system applies the process umask to new files. With 022 fixed, 0744 stays 0744;
  // under a stricter 077 it would become 0700 and the mode check would fail.
  const testsupport::ScopedUmask umask(022);
  testsupport::TempDir dir;
  const std::string big(5 * 1024 * 1024 + 3, 'z');
  ArchiveBuilder(Format::kZip)
      .File("wrap/doom.wad", big)
      .File("wrap/run.sh", "#!/bin/sh\n", 0644)
      .WriteTo(dir.Join("a.zip"));
  auto fs = sys::NewOSFS();
  const std::string dest = dir.Join("out");
  ASSERT_TRUE(fs->MkdirAll(dest, 0755).ok());
  // The flag is on, so run.sh, stored as 0644, is expected to come out as 0744.
  ASSERT_TRUE(UnzipFile(*fs, dir.Join("a.zip"), dest, true).ok());
  EXPECT_EQ(testsupport::ReadFileOrEmpty(dest + testsupport::HostSuffix("/wrap/doom.wad")), big);
  auto run = fs->Stat(dest + testsupport::HostSuffix("/wrap/run.sh"));
  ASSERT_TRUE(run.ok()) << run.error().message();
#ifndef _WIN32  // Windows keeps no permission bits
  EXPECT_EQ(run->mode & 0777, 0744u);
#endif

  // A hostile entry creates nothing next to the destination.
  ArchiveBuilder(Format::kZip).File("../evil.txt", "x").WriteTo(dir.Join("evil.zip"));
  // The destination still holds the files of the first extraction. The name resolves to evil.txt
  // in the temporary folder, beside out, and that is where the check below looks.
  Error err = UnzipFile(*fs, dir.Join("evil.zip"), dest, false);
  EXPECT_EQ(err.message(), "zip: refusing path outside destination: ../evil.txt");
  EXPECT_FALSE(fs->Stat(dir.Join("evil.txt")).ok());

  // A missing archive must stay recognisable to IsNotExist, so the cause has to survive any text
  // added around it.
  Error missing = UnzipFile(*fs, dir.Join("none.zip"), dest, false);
  EXPECT_TRUE(sys::IsNotExist(missing)) << missing.message();
}

// Names holding control characters or bytes that are not UTF-8 are written
// under their safe names on a real disk (Windows refuses the raw ones).
TEST(SafeName, StoredNamesReachTheDiskPrintable) {
  // The escape and bell bytes each become an underscore, while printable characters such as ] and
  // ; stay as they are.
  EXPECT_EQ(SafeName("evil\x1b]0;t\x07.wad"), "evil_]0;t_.wad");
  // The lone byte e9 is not valid UTF-8 and gives one underscore. The pair c2 9b is one control
  // character, U+009B, so its two bytes also give one underscore, not two. The slash is kept as a
  // separator.
  EXPECT_EQ(SafeName("caf\xe9/ok\xc2\x9b.deh"), "caf_/ok_.deh");
  EXPECT_EQ(SafeName("Ana\xc3\xafs \xe6\x97\xa5.wad"), "Ana\xc3\xafs \xe6\x97\xa5.wad");
  // DEL and the three-byte replacement character U+FFFD give one underscore each. The leading
  // "../" passes through, so SafeName does not keep a name inside the destination; that takes the
  // separate check in the extractors.
  EXPECT_EQ(SafeName("../a\x7f\xef\xbf\xbd"), "../a__");

  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  for (const Format format : {Format::kZip, Format::kTarGz}) {
    const std::string dest = dir.Join(format == Format::kZip ? "zip" : "tgz");
    ASSERT_TRUE(fs->MkdirAll(dest, 0755).ok());
    ArchiveBuilder builder(format);
    // Control characters sit in both the folder and the file name, so the cleaning has to reach
    // each part of the path.
    builder.File("dir\x01/evil\x1b]0;t\x07.wad", "1").File("Ana\xc3\xafs.wad", "2");
    // A byte that is not UTF-8 in a zip name (tar names that are not UTF-8
    // are read as the ANSI code page on Windows: printable either way).
    if (format == Format::kZip) builder.File("caf\xe9.wad", "3");
    const std::string bytes = builder.Build();
    // UnzipBytes takes the archive as bytes, but UntarGz takes an open file, so the tar.gz branch
    // writes the bytes out first. The lambda is called on the spot to give both branches one
    // Error.
    Error err = format == Format::kZip ? UnzipBytes(*fs, bytes, dest, false) : [&] {
      const std::string path = dir.Join("a.tar.gz");
      testsupport::WriteFileOrDie(path, bytes);
      auto f = fs->Open(path);
      if (!f.ok()) return f.error();
      // The result is held until the file is closed. Windows will not delete a file that is still
      // open, and the temporary folder has to be removed later.
      Error e = UntarGz(*fs, **f, dest, false);
      (*f)->Close().IgnoreError();
      return e;
    }();
    ASSERT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(testsupport::ReadFileOrEmpty(dest + testsupport::HostSuffix("/dir_/evil_]0;t_.wad")), "1");
    EXPECT_EQ(testsupport::ReadFileOrEmpty(dest + testsupport::HostSuffix("/Ana\xc3\xafs.wad")), "2");
    if (format == Format::kZip) {
      EXPECT_EQ(testsupport::ReadFileOrEmpty(dest + testsupport::HostSuffix("/caf_.wad")), "3");
    }
  }
}

TEST(Unzip, CorruptOrTruncatedArchivesAreErrors) {
  const std::string data(200000, 'd');
  std::string good = ArchiveBuilder(Format::kZip).File("a.bin", data).File("b.txt", "bee").Build();
  // A zip's central directory and its end record come last, so the first half has neither,
  // although it begins like a proper zip.
  std::string truncated = good.substr(0, good.size() / 2);
  std::string flipped = good;
  // The first "a.bin" in the file is in the entry's local header, ahead of the central directory,
  // so the directory stays whole and the damage shows up only when the data is unpacked. An
  // exclusive-or with a non-zero value always changes the byte.
  flipped[flipped.find("a.bin") + 60] ^= 0x55;  // inside a.bin's compressed data
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", truncated}, {"corrupt data", flipped}, {"not a zip", std::string(5000, 'n')}, {"empty", ""}};
  for (const auto& c : cases) {
    auto fs = FreshFS();
    Error err = UnzipBytes(*fs, c.bytes, kDest, false);
    // Just the failure is checked, not its wording, since the four inputs break at different
    // stages.
    EXPECT_FALSE(err.ok()) << c.what;
  }
  // Through a file as well: the truncated archive fails without reading it whole.
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/dl"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/dl/t.zip"), truncated, 0644).ok());
  EXPECT_FALSE(UnzipFile(fs, testsupport::HostPath("/dl/t.zip"), testsupport::HostPath("/dl/out"), false).ok());
}

TEST(Unzip, WriteErrorsPassThroughUnchanged) {
  const std::string zip = ArchiveBuilder(Format::kZip).File("a.txt", "a").Build();
  auto fs = FreshFS();
  // The injected failure strikes when a.txt is created, before any of its data is written.
  fs->FailOn("create", testsupport::HostPath("/games/x/a.txt"),
             Error::New("open " + testsupport::HostPath("/games/x/a.txt") + ": permission denied"));
  // The whole message is compared, so a "zip: " prefix in front of the file system's own error
  // would fail the test.
  EXPECT_EQ(UnzipBytes(*fs, zip, kDest, false).message(),
            "open " + testsupport::HostPath("/games/x/a.txt") + ": permission denied");
}

// Stores the bytes as /dl/archive and opens them, because UntarGz reads from a file. Callers
// declare the file system before the handle, so the handle is destroyed first.
std::unique_ptr<sys::File> OpenBytes(sys::MemFS& fs, const std::string& bytes) {
  EXPECT_TRUE(fs.MkdirAll(testsupport::HostPath("/dl"), 0755).ok());
  EXPECT_TRUE(fs.WriteFile(testsupport::HostPath("/dl/archive"), bytes, 0644).ok());
  return fs.Open(testsupport::HostPath("/dl/archive")).value();
}

TEST(UntarGz, ExtractsFilesAndDirsSkipsLinks) {
  // Both kinds of link come before the last file, so finding gorvik/after shows that a skipped
  // link does not end the extraction or lose the reader's place.
  const std::string tgz = ArchiveBuilder(Format::kTarGz)
                              .Dir("gorvik/")
                              .File("gorvik/gorvik", "binary", 0755)
                              .File("gorvik/README", "read me", 0644)
                              .Symlink("gorvik/link", "/etc/passwd")
                              .Hardlink("gorvik/hard", "/etc/shadow")
                              .File("gorvik/after", "still extracted")
                              .Build();
  for (bool exec : {false, true}) {
    auto fs = FreshFS();
    auto f = OpenBytes(*fs, tgz);
    ASSERT_TRUE(UntarGz(*fs, *f, kDest, exec).ok());
    const auto files = fs->Files();
    EXPECT_EQ(files.at(testsupport::HostPath("/games/x/gorvik/gorvik")), "binary");
    EXPECT_EQ(files.at(testsupport::HostPath("/games/x/gorvik/after")), "still extracted");
    // Tar links are dropped altogether, unlike zip links, which become plain files holding the
    // target.
    EXPECT_FALSE(fs->Exists(testsupport::HostPath("/games/x/gorvik/link")));
    EXPECT_FALSE(fs->Exists(testsupport::HostPath("/games/x/gorvik/hard")));
    // README is no program, yet with the flag on it goes from 0644 to 0744: the flag is applied
    // without looking at what the file is.
    EXPECT_EQ(fs->ModeOf(testsupport::HostPath("/games/x/gorvik/README")) & 0777, exec ? 0744u : 0644u);
  }
}

TEST(UntarGz, RefusalsAndBrokenInput) {
  const std::string evil = ArchiveBuilder(Format::kTarGz).File("ok", "1").File("../../evil", "x").Build();
  // Left uncompressed, so the gzip layer is the one that must object.
  const std::string plain_tar = ArchiveBuilder(Format::kTar).File("a", "b").Build();
  const std::string good = ArchiveBuilder(Format::kTarGz).File("big", std::string(300000, 'q')).Build();
  std::string bad_tar_header = ArchiveBuilder(Format::kTar).File("a", "b").Build();
  // The name fills the first 100 bytes of a tar header. The checksum stored further on covers
  // those bytes and no longer matches once they are replaced.
  bad_tar_header.replace(0, 100, std::string(100, 'Z'));  // wreck the name and checksum
  // Compressed after the damage, so the gzip layer is valid and the error has to come from the tar
  // layer.
  bad_tar_header = testsupport::GzipBytes(bad_tar_header);
  const struct {
    const char* what;
    std::string bytes;
    std::string want_prefix;
  } cases[] = {
      {"outside", evil, "targz: refusing path outside destination: ../../evil"},
      {"not gzip", plain_tar, "targz: gzip: "},
      {"bad tar header", bad_tar_header, "targz: tar: "},
      {"truncated", good.substr(0, good.size() / 2), ""},
  };
  for (const auto& c : cases) {
    auto fs = FreshFS();
    auto f = OpenBytes(*fs, c.bytes);
    Error err = UntarGz(*fs, *f, kDest, false);
    ASSERT_FALSE(err.ok()) << c.what;
    // rfind with position 0 can match only at the very start, so this tests the beginning of the
    // message. What follows "gzip: " or "tar: " is left open.
    EXPECT_EQ(err.message().rfind(c.want_prefix, 0), 0u) << c.what << ": " << err.message();
    ExpectAllInside(*fs, kDest);
  }
}

TEST(UntarXZ, AlwaysExecutableRefusesEscapesAndReportsCloseErrors) {
  const std::string txz = ArchiveBuilder(Format::kTarXz)
                              .Dir("dsda-doom-0.28/")
                              .File("dsda-doom-0.28/dsda-doom", "elf", 0644)
                              .File("dsda-doom-0.28/dsda-doom.wad", "wad", 0644)
                              .Symlink("dsda-doom-0.28/lib", "/usr/lib")
                              .Build();
  auto fs = FreshFS();
  // UntarXZ has no executable flag; it behaves as if the flag were on, so the program stored as
  // 0644 comes out as 0744.
  ASSERT_TRUE(UntarXZ(*fs, txz, kDest).ok());
  EXPECT_EQ(fs->ModeOf(testsupport::HostPath("/games/x/dsda-doom-0.28/dsda-doom")) & 0777, 0744u);
  EXPECT_EQ(fs->Files().at(testsupport::HostPath("/games/x/dsda-doom-0.28/dsda-doom.wad")), "wad");
  EXPECT_FALSE(fs->Exists(testsupport::HostPath("/games/x/dsda-doom-0.28/lib")));

  auto evil_fs = FreshFS();
  // The prefix here is "tar: ", where UntarGz uses "targz: ".
  EXPECT_EQ(UntarXZ(*evil_fs, ArchiveBuilder(Format::kTarXz).File("../escape", "x").Build(), kDest).message(),
            "tar: refusing path outside destination: ../escape");
  ExpectAllInside(*evil_fs, kDest);

  // Cutting 40 bytes takes away the xz footer, so the stream never ends properly. The last input
  // is a sound archive in the wrong compression and must not be accepted by guessing the format.
  for (const std::string& broken : {txz.substr(0, txz.size() - 40), std::string("not xz at all"),
                                    ArchiveBuilder(Format::kTarGz).File("a", "b").Build()}) {
    auto bfs = FreshFS();
    EXPECT_FALSE(UntarXZ(*bfs, broken, kDest).ok());
  }

  auto close_fs = FreshFS();
  // A file system may report a failed write only at close, so an extractor that ignored the result
  // of closing would call an incomplete file a success.
  close_fs->FailOn("close", testsupport::HostPath("/games/x/dsda-doom-0.28/dsda-doom"),
                   Error::New("close: input/output error"));
  EXPECT_EQ(UntarXZ(*close_fs, txz, kDest).message(), "close: input/output error");
}

TEST(FlattenSingleSubdir, LiftsALoneFolderAndLeavesOtherShapes) {
  auto fs = FreshFS();
  const std::string zip = ArchiveBuilder(Format::kZip)
                              .File("gzdoom-4.11/gzdoom", "bin")
                              .File("gzdoom-4.11/fm_banks/a.wopl", "bank")
                              .Build();
  ASSERT_TRUE(UnzipBytes(*fs, zip, kDest, true).ok());
  // gzdoom-4.11 is the one entry in kDest, so its children move up a level and the emptied folder
  // goes away. Nested folders such as fm_banks move whole.
  ASSERT_TRUE(FlattenSingleSubdir(*fs, kDest).ok());
  EXPECT_EQ(fs->Files().at(testsupport::HostPath("/games/x/gzdoom")), "bin");
  EXPECT_EQ(fs->Files().at(testsupport::HostPath("/games/x/fm_banks/a.wopl")), "bank");
  EXPECT_FALSE(fs->Exists(testsupport::HostPath("/games/x/gzdoom-4.11")));

  // A child with the folder's own name.
  auto same = FreshFS();
  // The inner pkg has to take the name its parent still holds, so a plain rename into kDest would
  // collide with the folder being emptied.
  ASSERT_TRUE(UnzipBytes(*same,
                         ArchiveBuilder(Format::kZip).File("pkg/pkg/inner.txt", "i").File("pkg/top.txt", "t").Build(),
                         kDest, false)
                  .ok());
  ASSERT_TRUE(FlattenSingleSubdir(*same, kDest).ok());
  EXPECT_EQ(same->Files().at(testsupport::HostPath("/games/x/pkg/inner.txt")), "i");
  EXPECT_EQ(same->Files().at(testsupport::HostPath("/games/x/top.txt")), "t");
  // Exactly pkg and top.txt remain. A third entry would mean a helper folder was left behind.
  EXPECT_EQ(same->ReadDir(kDest)->size(), 2u);

  // Lifting needs exactly one entry, and it must be a folder. Each of these shapes breaks one of
  // the two conditions and must come through as a success that changes nothing.
  const struct {
    const char* what;
    std::vector<std::string> files;
  } unchanged[] = {{"one file", {"only.wad"}}, {"two folders", {"a/x", "b/y"}}, {"folder and file", {"a/x", "b"}}};
  for (const auto& c : unchanged) {
    auto ufs = FreshFS();
    for (const auto& f : c.files) {
      // For "a/x" this makes kDest/a. For a name without a slash it makes kDest itself, which
      // already exists and does no harm.
      ASSERT_TRUE(
          ufs->MkdirAll(std::string(kDest) + "/" + (f.find('/') == std::string::npos ? "" : f.substr(0, f.find('/'))),
                        0755)
              .ok());
      ASSERT_TRUE(ufs->WriteFile(std::string(kDest) + "/" + f, "d", 0644).ok());
    }
    const auto before = ufs->Files();
    ASSERT_TRUE(FlattenSingleSubdir(*ufs, kDest).ok()) << c.what;
    EXPECT_EQ(ufs->Files(), before) << c.what;
  }

  EXPECT_TRUE(sys::IsNotExist(FlattenSingleSubdir(*fs, testsupport::HostPath("/no/such/dir"))));
}

// Free space as a test decides it.
FreeSpaceFn FreeSpace(std::int64_t bytes) {
  // The count is captured by value because Limits holds on to the function after this call has
  // returned. The path asked about is ignored.
  return [bytes](const std::string&) -> Result<std::int64_t> { return bytes; };
}

TEST(Limits, ZipBombRefusedBeforeWritingAnythingWithinCapsItUnpacks) {
  constexpr std::int64_t kMiB = 1 << 20;
  const std::string bomb = testsupport::ZipBomb("zeros.bin", 6 * kMiB + 7);
  // The archive is under 64 KiB while its content is over 6 MiB, so a check on the archive's own
  // size would let it through.
  ASSERT_LT(bomb.size(), 64 * 1024u) << "a real bomb: small on the wire";
  const struct {
    const char* what;
    // The three values are the cap on unpacked bytes, the free-space function and the bytes to
    // leave free. A cap of 0 means none: in the "free space" case 8 MiB free less 4 MiB reserved
    // leaves 4 MiB, too little for 6 MiB and 7 bytes. "Within both" has 12 MiB to spare. If the
    // function fails, that check is dropped and the cap alone decides.
    Limits limits;
    bool ok;
    const char* want;  // part of the error
  } cases[] = {
      {"cap", {4 * kMiB, FreeSpace(kGiB), 0}, false, "its files hold 6.0 MiB, more than the 4.0 MiB allowed"},
      {"free space", {0, FreeSpace(8 * kMiB), 4 * kMiB}, false, "has only 4.0 MiB free to spare"},
      {"within both", {8 * kMiB, FreeSpace(16 * kMiB), 4 * kMiB}, true, ""},
      {"free space unknown",
       {8 * kMiB, [](const std::string&) -> Result<std::int64_t> { return Error::New("?"); }},
       true,
       ""},
  };
  for (const auto& c : cases) {
    auto fs = FreshFS();
    // A file that was there beforehand shows that a refusal leaves the user's own files alone.
    ASSERT_TRUE(fs->WriteFile(testsupport::HostPath("/games/x/keep.txt"), "mine", 0644).ok());
    Error err = UnzipBytes(*fs, bomb, kDest, false, c.limits);
    if (c.ok) {
      ASSERT_TRUE(err.ok()) << c.what << ": " << err.message();
      EXPECT_EQ(fs->Files().at(testsupport::HostPath("/games/x/zeros.bin")).size(),
                static_cast<std::size_t>(6 * kMiB + 7))
          << c.what;
      continue;
    }
    ASSERT_TRUE(err.Is(kErrTooLarge)) << c.what << ": " << err.message();
    EXPECT_NE(err.message().find(c.want), std::string::npos) << c.what << ": " << err.message();
    EXPECT_EQ(err.message().rfind("zip: archive too large: ", 0), 0u) << err.message();
    // Not even a partial zeros.bin may exist, since a zip states its sizes before any data is
    // unpacked.
    EXPECT_EQ(fs->Files().size(), 1u) << c.what << ": only the file that was there before";
  }

  // The same bomb inside a tar.xz read from a file: refused from its headers.
  testsupport::TempDir dir;
  ArchiveBuilder(Format::kTarXz).File("wrap/zeros.bin", std::string(6 * kMiB, '\0')).WriteTo(dir.Join("b.tar.xz"));
  auto osfs = sys::NewOSFS();
  Error err = UntarXZFile(*osfs, dir.Join("b.tar.xz"), dir.Join("out"), {4 * kMiB, FreeSpace(kGiB), 0});
  EXPECT_TRUE(err.Is(kErrTooLarge)) << err.message();
  // The missing wrap folder shows that the refusal came before the first entry was started.
  EXPECT_FALSE(osfs->Stat(dir.Join("out/wrap")).ok());
  // The same archive passes under 8 MiB, so the refusal above was due to the cap and not to the
  // archive.
  EXPECT_TRUE(UntarXZFile(*osfs, dir.Join("b.tar.xz"), dir.Join("out"), {8 * kMiB, FreeSpace(kGiB), 0}).ok());
  EXPECT_EQ(osfs->Stat(dir.Join("out/wrap/zeros.bin"))->size, 6 * kMiB);
}

TEST(Limits, CountedWhileWritingAndWhatWasWrittenIsRemoved) {
  // A tar.gz stream is read once: its sizes are only known as it unpacks.
  constexpr std::int64_t kMiB = 1 << 20;
  const std::string tgz = ArchiveBuilder(Format::kTarGz)
                              .File("small.txt", "first")
                              .File("dir/big.bin", std::string(3 * kMiB, 'b'))
                              .File("late.txt", "never")
                              .Build();
  // Both limits leave 2 MiB: one as a cap, the other as 3 MiB free less 1 MiB reserved. small.txt
  // takes 5 bytes, then big.bin with its 3 MiB goes over partway, and late.txt is never reached.
  for (const auto& limits : {Limits{2 * kMiB, FreeSpace(kGiB), 0}, Limits{0, FreeSpace(3 * kMiB), kMiB}}) {
    auto fs = FreshFS();
    ASSERT_TRUE(fs->MkdirAll(testsupport::HostPath("/games/x/dir"), 0755).ok());
    // dir exists beforehand and holds a file, so cleaning up must remove the files the extraction
    // wrote and not the folder they went into.
    ASSERT_TRUE(fs->WriteFile(testsupport::HostPath("/games/x/dir/mine.txt"), "kept", 0644).ok());
    auto f = OpenBytes(*fs, tgz);
    Error err = UntarGz(*fs, *f, kDest, false, limits);
    ASSERT_TRUE(err.Is(kErrTooLarge)) << err.message();
    EXPECT_EQ(err.message().rfind("targz: archive too large: ", 0), 0u) << err.message();
    // small.txt was complete when the limit was hit, and it has to go as well as the partial
    // big.bin.
    for (const auto& [path, data] : fs->Files()) {
      if (strs::HasPrefix(path, testsupport::HostPath("/dl/"))) continue;
      EXPECT_EQ(path, testsupport::HostPath("/games/x/dir/mine.txt")) << "left behind";
    }
  }
}

// Archives past a few MiB are unpacked by two threads, each with its own
// reader; the result, the caps, the refusals and the error reported are
// those of one reader going through the entries in order.
TEST(Unzip, LargeArchivesUnpackOnTwoThreadsAlike) {
  constexpr std::int64_t kMiB = 1 << 20;
  std::vector<std::pair<std::string, std::string>> parts;
  std::int64_t total = 0;
  for (int i = 0; i < 6; ++i) {
    // Each part has its own first line, letter and length, so contents swapped or mixed between
    // the threads would show.
    parts.emplace_back(Sprintf("maps/part%d.wad", i),
                       Sprintf("part %d\n", i) + std::string(2 * kMiB + i, static_cast<char>('a' + i)));
    total += static_cast<std::int64_t>(parts.back().second.size());
  }
  // The parts, with extra entries after the third.
  auto build = [&](const std::vector<std::pair<std::string, std::string>>& extra) {
    ArchiveBuilder b(Format::kZip);
    b.Dir("maps/");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      b.File(parts[i].first, parts[i].second);
      // The extras go in after part2, in the middle of the archive, so there are large entries on
      // both sides of them.
      if (i == 2)
        for (const auto& [name, data] : extra) b.File(name, data);
    }
    return b.Build();
  };
  const std::string zip = build({{"readme.txt", "hi"}, {"maps/sub/deep.txt", "deep"}});
  // Adds "hi" and "deep". The parts come to 6 * (2097152 + 7) + 15 = 12582969 bytes, so the total
  // is 12582975; the folder entry adds nothing.
  total += 2 + 4;

  auto expectAll = [&](const std::map<std::string, std::string>& files, const std::string& dest) {
    for (const auto& [name, data] : parts) {
      auto it = files.find(sys::filepath::Join(dest, name));
      ASSERT_NE(it, files.end()) << name;
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print two strings of 2 MiB on a
      // mismatch.
      EXPECT_TRUE(it->second == data) << name << " differs";
    }
    EXPECT_EQ(files.at(sys::filepath::Join(dest, "maps/sub/deep.txt")), "deep");
  };
  {
    auto fs = FreshFS();
    ASSERT_TRUE(UnzipBytes(*fs, zip, kDest, false).ok());
    expectAll(fs->Files(), kDest);
    ExpectAllInside(*fs, kDest);
  }
  {
    // Repeats the extraction from a real file, where the two readers work on the archive on disk
    // instead of on bytes in memory.
    testsupport::TempDir dir;
    testsupport::WriteFileOrDie(dir.Join("big.zip"), zip);
    auto fs = sys::NewOSFS();
    const std::string dest = dir.Join("out");
    ASSERT_TRUE(fs->MkdirAll(dest, 0755).ok());
    ASSERT_TRUE(UnzipFile(*fs, dir.Join("big.zip"), dest, false).ok());
    std::map<std::string, std::string> files;
    for (const auto& [name, data] : parts) {
      const std::string path = sys::filepath::Join(dest, name);
      files[path] = testsupport::ReadFileOrEmpty(path);
    }
    const std::string deep = sys::filepath::Join(dest, "maps/sub/deep.txt");
    files[deep] = testsupport::ReadFileOrEmpty(deep);
    expectAll(files, dest);
  }

  // The cap is exact: the whole total passes, one byte less refuses and leaves nothing.
  for (const std::int64_t cap : {total, total - 1}) {
    auto fs = FreshFS();
    ASSERT_TRUE(fs->WriteFile(testsupport::HostPath("/games/x/keep.txt"), "mine", 0644).ok());
    Error err = UnzipBytes(*fs, zip, kDest, false, {cap, FreeSpace(kGiB), 0});
    if (cap == total) {
      ASSERT_TRUE(err.ok()) << err.message();
      expectAll(fs->Files(), kDest);
      continue;
    }
    EXPECT_TRUE(err.Is(kErrTooLarge)) << err.message();
    EXPECT_EQ(fs->Files().size(), 1u) << "only the file that was there before";
  }

  // Of two escaping entries the first is named, whichever thread reached which first.
  {
    // The two bad names have an ordinary entry between them and large parts on either side, so a
    // thread may well meet the second before the first.
    const std::string evil = build({{"../first-evil.txt", "x"}, {"late.txt", "l"}, {"../second-evil.txt", "y"}});
    auto fs = FreshFS();
    EXPECT_EQ(UnzipBytes(*fs, evil, kDest, false).message(),
              "zip: refusing path outside destination: ../first-evil.txt");
    ExpectAllInside(*fs, kDest);
  }

  // A damaged entry fails the whole extraction.
  {
    std::string flipped = zip;
    // The first match is the local header, ahead of the central directory, so the changed byte
    // lies in the entry's data. part4 is the fifth of six parts, and its failure must count
    // whichever thread unpacks it.
    flipped[flipped.find("maps/part4.wad") + 200] ^= 0x55;
    auto fs = FreshFS();
    EXPECT_FALSE(UnzipBytes(*fs, flipped, kDest, false).ok());
  }
}

// Asked to, every extractor starts each file it wrote on its way to the disk
// (a hint, given once a file is complete and every few MiB of a large
// one); otherwise none is.
TEST(Unzip, StartsEachFileOnItsWayToTheDiskWhenAsked) {
  using testsupport::HostPath;
  const std::string zip = ArchiveBuilder(Format::kZip).File("a.wad", "a").Dir("sub/").File("sub/b.deh", "b").Build();
  const std::string tgz = ArchiveBuilder(Format::kTarGz).File("c.txt", "c").Build();
  for (bool ask : {true, false}) {
    auto fs = FreshFS();
    Limits limits;
    limits.start_flush = ask;
    ASSERT_TRUE(UnzipBytes(*fs, zip, kDest, false, limits).ok());
    // The archive is written into the same file system, but it is not an extracted file and so is
    // missing from the expected hints.
    auto f = OpenBytes(*fs, tgz);
    ASSERT_TRUE(UntarGz(*fs, *f, kDest, false, limits).ok());
    std::vector<std::string> hints;
    for (const std::string& e : fs->Log()) {
      // "startflush " is 11 characters long, so what is left is the path.
      if (strs::HasPrefix(e, "startflush ")) hints.push_back(e.substr(11));
    }
    // The zip is unpacked first, so sub/b.deh is logged before c.txt. Sorting makes the comparison
    // independent of that order, and the expected list is written in sorted order.
    std::sort(hints.begin(), hints.end());
    // Each small file appears once, and the folder sub does not appear, since hints are for files.
    const std::vector<std::string> want = {HostPath("/games/x/a.wad"), HostPath("/games/x/c.txt"),
                                           HostPath("/games/x/sub/b.deh")};
    EXPECT_EQ(hints, ask ? want : std::vector<std::string>{}) << "asked: " << ask;
  }
}

}  // namespace
}  // namespace gorvik::archive
