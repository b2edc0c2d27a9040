/*
 * Exercises the install side of the adapter from asset choice to files on disk. Selection and
 * version parsing run on plain names, while the install tests build archives in memory, serve them
 * from a fake GitHub and run the real HTTP client and file system against a temporary directory.
 * Those tests share one order: add the release, start the server, point GORVIK_GITHUB_API at it,
 * list the releases, then install the listed assets.
 */
#include <gtest/gtest.h>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "client/internal/httpclient/client.h"
#include "client/internal/sys/filepath.h"
#include "shared/digest/digest.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"
#include "tests/support/fakeenv.h"
#include "tests/support/tempdir.h"
#include "tests/support/umask.h"

namespace gorvik::engines::dsda {
namespace {

using testsupport::ArchiveBuilder;
using testsupport::FakeAsset;
using testsupport::FakeGitHub;
using testsupport::FakeRelease;

// The engine is built from the client, file system and environment above it. Members are
// initialized in declaration order and destroyed in reverse, so engine must stay below those
// three.
struct Fixture {
  std::unique_ptr<sys::HTTPClient> http = httpclient::New();
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  sys::FakeEnv env;
  Engine engine{*http, *fs, env, platform::Platform{"linux", "amd64"}};
  testsupport::TempDir dir;
};

// Each token set is tried over the whole release before the next one. For linux/amd64, the plain
// linux.tar.xz comes earlier and would match the last set {"linux"}, yet Linux-x86_64.tar.xz wins
// because {"linux", "x86_64"} is tried first.
TEST(DSDAAssetFor, TokenSetsInOrderThenFirstAssetInReleaseOrder) {
  Fixture f;
  const struct {
    platform::Platform p;
    std::vector<const char*> names;
    const char* want;  // "" for an error
    const char* err;
  } cases[] = {
      // win64 does not contain x64: the first set picks the x64-windows build.
      {{"windows", "amd64"}, {"a-win32.zip", "b-win64.zip", "c-x64-windows.zip"}, "c-x64-windows.zip", ""},
      {{"windows", "amd64"}, {"a-win32.zip", "b-windows.zip"}, "b-windows.zip", ""},
      {{"windows", "arm64"}, {"a-win-x64.zip", "b-WIN-ARM64.zip"}, "b-WIN-ARM64.zip", ""},
      {{"linux", "amd64"},
       {"dsda-doom-0.28.3-win64.zip", "dsda-doom-0.28.3-linux.tar.xz", "dsda-doom-0.28.3-Linux-x86_64.tar.xz"},
       "dsda-doom-0.28.3-Linux-x86_64.tar.xz",
       ""},
      {{"linux", "amd64"},
       {"dsda-doom-0.28.3-linux-x64.zip", "dsda-doom-linux.zip"},
       "dsda-doom-0.28.3-linux-x64.zip",
       ""},
      {{"linux", "arm64"}, {"x-linux-x86_64.zip", "x-linux-arm64.zip"}, "x-linux-arm64.zip", ""},
      {{"darwin", "arm64"}, {"x-mac-x64.zip", "x-macos.zip"}, "x-macos.zip", ""},
      {{"darwin", "amd64"}, {"x-mac-x86_64.dmg"}, "x-mac-x86_64.dmg", ""},
      {{"linux", "amd64"}, {"dsda-doom-0.28.3-win64.zip"}, "", "dsda: no asset for linux/amd64 in release 0.28.3"},
      // Linux builds may be AppImages, bare or zipped, in any letter case;
      // files that cannot be installed (checksums, packages) never compete.
      {{"linux", "amd64"},
       {"dsda-doom-0.29.4-linux-x86_64.appimage.sha256", "dsda-doom-0.29.4-linux-x86_64.appimage"},
       "dsda-doom-0.29.4-linux-x86_64.appimage",
       ""},
      {{"linux", "amd64"},
       {"dsda-doom-0.29.3-win64.zip", "dsda-doom-0.29.3-Linux.appimage"},
       "dsda-doom-0.29.3-Linux.appimage",
       ""},
      {{"linux", "amd64"},
       {"dsda-doom-0.29.4-linux-x86_64.deb", "dsda-doom-0.29.4-Linux-x86_64.AppImage.zip"},
       "dsda-doom-0.29.4-Linux-x86_64.AppImage.zip",
       ""},
      {{"linux", "amd64"}, {"dsda-doom-0.29.4-linux.deb"}, "", "dsda: no asset for linux/amd64 in release 0.28.3"},
      {{"freebsd", "amd64"}, {"x-linux.zip"}, "", "dsda: no asset selector for freebsd/amd64"},
      {{"windows", "386"}, {"x-win32.zip"}, "", "dsda: no asset selector for windows/386"},
  };
  for (const auto& tc : cases) {
    Release r;
    // Fixed for every case, which is why the errors name release 0.28.3 even where the file names
    // say 0.29.4.
    r.version = "0.28.3";
    for (const char* n : tc.names) {
      Asset a;
      a.name = n;
      r.assets.push_back(a);
    }
    // The platform comes from the case, so the fixture's linux/amd64 does not limit what is
    // tested.
    auto a = f.engine.AssetFor(r, tc.p);
    // An empty want has the terminating null as its first character, which sends the case to the
    // error branch.
    if (*tc.want) {
      ASSERT_TRUE(a.ok()) << tc.p.String() << ": " << a.error().message();
      EXPECT_EQ(a->name, tc.want) << tc.p.String();
    } else {
      EXPECT_EQ(a.error().message(), tc.err);
    }
  }
}

TEST(DSDAVersionFromAssetName, PrefixUpToTheNextDash) {
  EXPECT_EQ(VersionFromAssetName("dsda-doom-0.28.3-win64.zip"), "0.28.3");
  EXPECT_EQ(VersionFromAssetName("dsda-doom-0.28.3-linux-x86_64.tar.xz"), "0.28.3");
  // The prefix is compared in exact case, unlike the tokens that choose an asset.
  EXPECT_EQ(VersionFromAssetName("DSDA-Doom-0.28.3-win64.zip"), "");
  // After the prefix the rest is "-win64.zip"; its dash is at position 0, so the version is the
  // empty text before it.
  EXPECT_EQ(VersionFromAssetName("dsda-doom--win64.zip"), "");
  // The rest, "0.28.3.zip", has no dash to end the version, so nothing is returned rather than
  // "0.28.3.zip".
  EXPECT_EQ(VersionFromAssetName("dsda-doom-0.28.3.zip"), "");
  EXPECT_EQ(VersionFromAssetName("win64.zip"), "");
}

TEST(DSDAInstall, UnpacksZipAndTarXzFlattenedAndExecutable) {
  // Pins the process umask while the test runs, so that the exact mode checked below does not
  // depend on who runs it.
  const testsupport::ScopedUmask umask(022);
  Fixture f;
  FakeGitHub gh;
  // The zip wraps its files in a top-level directory and the tar.xz does not; both must end with
  // dsda-doom directly in dest. Neither archive marks the binary executable.
  const std::string zip = ArchiveBuilder(ArchiveBuilder::Format::kZip)
                              .Dir("dsda-doom-0.28.3/")
                              .File("dsda-doom-0.28.3/dsda-doom", "#!/bin/sh\n", 0644)
                              .File("dsda-doom-0.28.3/dsda-doom.wad", "PWAD", 0644)
                              .Build();
  const std::string txz = ArchiveBuilder(ArchiveBuilder::Format::kTarXz).File("dsda-doom", "#!/bin/sh\n", 0644).Build();
  gh.AddRelease("kraflab/dsda-doom", FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", zip),
                                                             FakeAsset("dsda-doom-0.28.3-linux-x86_64.tar.xz", txz)}));
  gh.Start();
  f.env.Set("GORVIK_GITHUB_API", gh.API());
  auto rels = f.engine.ListReleases({});
  ASSERT_TRUE(rels.ok()) << rels.error().message();
  ASSERT_EQ(rels->size(), 1u);

  for (const auto& asset : (*rels)[0].assets) {
    // The asset name is part of the path, so the two installs cannot see each other's files.
    const std::string dest = f.dir.Join(asset.name + "/engines/dsda-doom/0.28.3");
    auto rec = f.engine.Install({}, asset, dest);
    ASSERT_TRUE(rec.ok()) << asset.name << ": " << rec.error().message();
    EXPECT_EQ(*rec, (InstallRecord{"0.28.3", dest}));
    auto st = f.fs->Stat(sys::filepath::Join(dest, "dsda-doom"));
    ASSERT_TRUE(st.ok()) << asset.name;
    // The archived 0644 gains the owner's execute bit: 0644 | 0100 = 0744.
    EXPECT_EQ(st->mode & 0777, 0744u) << asset.name;
    // The wrapping directory must be gone, not merely copied from.
    EXPECT_FALSE(f.fs->Stat(sys::filepath::Join(dest, "dsda-doom-0.28.3")).ok());
  }
}

TEST(DSDAInstall, AppImageBareOrZippedBecomesTheExecutable) {
  Fixture f;
  FakeGitHub gh;
  // The literal is split because a hex escape takes every hex digit that follows: in "\x7fELF" the
  // E would become part of the escape.
  const std::string image =
      "\x7f"
      "ELF AppImage of dsda-doom";
  // The file inside the zip has a name of its own, so the install has to rename it to dsda-doom as
  // it does the bare image.
  const std::string zipped =
      ArchiveBuilder(ArchiveBuilder::Format::kZip).File("dsda-doom-0.29.3-x86_64.AppImage", image, 0644).Build();
  gh.AddRelease("kraflab/dsda-doom",
                FakeRelease("v0.29.4", {FakeAsset("dsda-doom-0.29.4-linux-x86_64.appimage", image),
                                        FakeAsset("dsda-doom-0.29.3-Linux.appimage.zip", zipped)}));
  gh.Start();
  f.env.Set("GORVIK_GITHUB_API", gh.API());
  auto rels = f.engine.ListReleases({});
  ASSERT_TRUE(rels.ok()) << rels.error().message();
  for (const auto& asset : (*rels)[0].assets) {
    const std::string dest = f.dir.Join(asset.name + "/v");
    auto rec = f.engine.Install({}, asset, dest);
    ASSERT_TRUE(rec.ok()) << asset.name << ": " << rec.error().message();
    const std::string bin = sys::filepath::Join(dest, "dsda-doom");
    EXPECT_EQ(testsupport::ReadFileOrEmpty(bin), image) << asset.name;
    // An AppImage ends as 0755 even when its zip entry says 0644, whereas a binary from an
    // ordinary archive above gets 0744.
    EXPECT_EQ(f.fs->Stat(bin)->mode & 0777, 0755u) << asset.name;
    EXPECT_EQ(f.fs->ReadDir(dest)->size(), 1u) << asset.name << ": the binary alone";
    // This lists the parent of dest, where the single entry is "v" itself; a leftover download
    // beside it would make two.
    EXPECT_EQ(f.fs->ReadDir(f.dir.Join(asset.name))->size(), 1u) << asset.name << ": the download is not kept";
  }

  // A build that holds no executable of this engine is not an install.
  FakeGitHub other;
  other.AddRelease(
      "kraflab/dsda-doom",
      FakeRelease("v1",
                  {FakeAsset("dsda-doom-1-linux.zip",
                             ArchiveBuilder(ArchiveBuilder::Format::kZip).File("README", "nothing to run").Build())}));
  other.Start();
  // The same engine now lists from the second server, so the variable has to be read on each call
  // and not once at construction.
  f.env.Set("GORVIK_GITHUB_API", other.API());
  rels = f.engine.ListReleases({});
  ASSERT_TRUE(rels.ok());
  EXPECT_EQ(f.engine.Install({}, (*rels)[0].assets[0], f.dir.Join("empty")).error().message(),
            "dsda.Install: dsda-doom-1-linux.zip holds no dsda-doom: not a build of this engine for this system");
}

// Covers three refusals, each at a different point: a digest that does not match the download, an
// archive entry that leaves the destination, and a file type known to be unsupported from its
// name.
TEST(DSDAInstall, RefusesBeforeUnpacking) {
  Fixture f;
  FakeGitHub gh;
  const std::string zip = ArchiveBuilder(ArchiveBuilder::Format::kZip).File("dsda-doom", "x").Build();
  const std::string evil = ArchiveBuilder(ArchiveBuilder::Format::kTarXz).File("../evil", "x").Build();
  // The first asset lists the digest of "x" instead of its zip bytes. The third holds a valid zip
  // under a .7z name, so its refusal rests on the name alone.
  gh.AddRelease(
      "kraflab/dsda-doom",
      FakeRelease("0.28.3", {FakeAsset("dsda-doom-0.28.3-a.zip", zip).WithDigest("sha256:" + digest::Sha256Hex("x")),
                             FakeAsset("dsda-doom-0.28.3-b.tar.xz", evil), FakeAsset("dsda-doom-0.28.3-c.7z", zip)}));
  gh.Start();
  f.env.Set("GORVIK_GITHUB_API", gh.API());
  auto rels = f.engine.ListReleases({});
  ASSERT_TRUE(rels.ok()) << rels.error().message();
  // Refers into rels, which must stay unchanged while assets is in use.
  const auto& assets = (*rels)[0].assets;

  const std::string d1 = f.dir.Join("one/v");
  Error err = f.engine.Install({}, assets[0], d1).error();
  EXPECT_EQ(err.message(), "dsda.Install: dsda-doom-0.28.3-a.zip: checksum mismatch: the release lists sha256:" +
                               digest::Sha256Hex("x") + ", the download has sha256:" + digest::Sha256Hex(zip));
  EXPECT_FALSE(f.fs->Stat(d1).ok()) << "nothing is unpacked from a mismatching download";
  // The directory "one" has to exist for this check, since the listing is dereferenced; only its
  // contents must be gone.
  EXPECT_TRUE(f.fs->ReadDir(f.dir.Join("one"))->empty()) << "and the download is not kept";

  const std::string d2 = f.dir.Join("two/v");
  EXPECT_EQ(f.engine.Install({}, assets[1], d2).error().message(), "tar: refusing path outside destination: ../evil");
  // From two/v, the entry "../evil" would land at two/evil, so that is the path to look at.
  EXPECT_FALSE(f.fs->Stat(f.dir.Join("two/evil")).ok());

  // Taken just before the call, since the earlier installs already downloaded. An unchanged count
  // shows that the .7z is refused before any transfer.
  const int before = gh.Downloads();
  EXPECT_EQ(f.engine.Install({}, assets[2], f.dir.Join("three")).error().message(),
            "dsda.Install: unsupported archive type dsda-doom-0.28.3-c.7z");
  EXPECT_EQ(gh.Downloads(), before);
}

TEST(DSDAListReleases, BadAPIOverrideNamesTheVariable) {
  Fixture f;
  f.env.Set("GORVIK_GITHUB_API", "http://example.org");
  Error err = f.engine.ListReleases({}).error();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the message is left free.
  EXPECT_EQ(err.message().rfind("GORVIK_GITHUB_API: ", 0), 0u) << err.message();
}

}  // namespace
}  // namespace gorvik::engines::dsda
