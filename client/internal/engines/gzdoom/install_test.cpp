/*
 * Checks how the GZDoom adapter picks a release file, reads a version out of a file name, and
 * lists and installs releases. The first two tests are tables over plain names and download
 * nothing. The last one runs the whole path: an in-test GitHub publishes a release, the engine
 * finds it through its environment, and the assets that ListReleases returns go into Install,
 * which unpacks them under a temporary directory.
 */
#include <gtest/gtest.h>

#include "client/internal/engines/gzdoom/gzdoom.h"
#include "client/internal/httpclient/client.h"
#include "client/internal/sys/filepath.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"
#include "tests/support/fakeenv.h"
#include "tests/support/tempdir.h"

namespace gorvik::engines::gzdoom {
namespace {

using testsupport::ArchiveBuilder;
using testsupport::FakeAsset;
using testsupport::FakeRelease;

TEST(GZDoomAssetFor, SystemSelectors) {
  auto http = httpclient::New();
  auto fs = sys::NewOSFS();
  Engine engine(*http, *fs);
  // The Linux rows pin the order of the selector's patterns: the x86_64 archive wins though the
  // portable one is listed before it, and the portable one is taken only when no name carries an
  // architecture. The windows/arm64 row passes because that selector names no architecture.
  const struct {
    platform::Platform p;
    std::vector<const char*> names;
    const char* want;  // "" for an error
    const char* err;
  } cases[] = {
      {{"windows", "amd64"}, {"gzdoom-4-14-2-macOS.zip", "gzdoom-4-14-2-windows.zip"}, "gzdoom-4-14-2-windows.zip", ""},
      {{"windows", "arm64"}, {"gzdoom-4-14-2-Windows.ZIP"}, "gzdoom-4-14-2-Windows.ZIP", ""},
      {{"darwin", "arm64"}, {"gzdoom-4-14-2-macOS.dmg", "gzdoom-4-14-2-macOS.zip"}, "gzdoom-4-14-2-macOS.zip", ""},
      {{"linux", "amd64"},
       {"gzdoom_4.14.2_amd64.deb", "gzdoom-4-14-2-linux-portable.tar.xz", "gzdoom-4-14-2-linux-x86_64.tar.xz"},
       "gzdoom-4-14-2-linux-x86_64.tar.xz",
       ""},
      {{"linux", "amd64"},
       {"gzdoom_4.14.2_amd64.deb", "gzdoom-4-14-2-linux-portable.tar.xz"},
       "gzdoom-4-14-2-linux-portable.tar.xz",
       ""},
      {{"windows", "amd64"}, {"gzdoom-4-14-2-macOS.zip"}, "", "gzdoom: no asset for windows in release 4.14.2"},
      {{"linux", "arm64"}, {"gzdoom-4-14-2-linux.tar.xz"}, "", "gzdoom: no asset selector for linux/arm64"},
      {{"freebsd", "amd64"}, {"gzdoom-4-14-2-linux.tar.xz"}, "", "gzdoom: no asset selector for OS \"freebsd\""},
  };
  for (const auto& tc : cases) {
    Release r;
    // The version plays no part in the choice here, but the "no asset for windows in release
    // 4.14.2" message quotes it.
    r.version = "4.14.2";
    for (const char* n : tc.names) {
      Asset a;
      a.name = n;
      r.assets.push_back(a);
    }
    auto a = engine.AssetFor(r, tc.p);
    if (*tc.want) {
      ASSERT_TRUE(a.ok()) << tc.p.String() << ": " << a.error().message();
      EXPECT_EQ(a->name, tc.want) << tc.p.String();
    } else {
      EXPECT_EQ(a.error().message(), tc.err);
    }
  }
}

TEST(GZDoomVersionFromAssetName, SystemMarkEndsTheVersion) {
  // For "gzdoom-4-14-2a-linux-x86_64.tar.xz" the prefix is cut, "-linux" is found at position 7 of
  // the rest, and the "4-14-2a" before it becomes "4.14.2a". The prefix is matched without regard
  // to case, so "GZDoom-" passes, and a leading "g" in the version is kept.
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"gzdoom-4-14-2-windows.zip", "4.14.2"},
      {"GZDoom-4-14-2-macOS.zip", "4.14.2"},
      {"gzdoom-4-14-2a-linux-x86_64.tar.xz", "4.14.2a"},
      {"gzdoom-g4-14-2-windows.zip", "g4.14.2"},
      {"gzdoom--windows.zip", ""},        // mark at position 0
      {"gzdoom-4-14-2-Windows.zip", ""},  // marks are case-sensitive
      {"lzdoom-3-88-windows.zip", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(VersionFromAssetName(tc.name), tc.want) << tc.name;
}

TEST(GZDoomInstall, ZipAndTarXzFlattenedAlike) {
  auto http = httpclient::New();
  auto fs = sys::NewOSFS();
  sys::FakeEnv env;
  Engine engine(*http, *fs, env);
  testsupport::FakeGitHub gh;
  // The binary as the host names it ("gzdoom.exe" on Windows): the install
  // looks for that name, whichever archive form brings it.
  const std::string bin = ExecutableName("gzdoom");
  // The binary is packed without an execute bit (0600) and must come out as 0700, so the install
  // itself has to add it.
  const std::string zip =
      ArchiveBuilder(ArchiveBuilder::Format::kZip).Dir("gzdoom/").File("gzdoom/" + bin, "bin", 0600).Build();
  const std::string txz = ArchiveBuilder(ArchiveBuilder::Format::kTarXz)
                              .File("gzdoom-4-14-2/" + bin, "bin", 0644)
                              .File("gzdoom-4-14-2/gzdoom.pk3", "pk3", 0644)
                              .Build();
  // The order of the assets matters, as the installs below pick them by index. The tag's leading
  // "g" must be gone from the listed version.
  gh.AddRelease("ZDoom/gzdoom", FakeRelease("g4.14.2", {FakeAsset("gzdoom-4-14-2-windows.zip", zip),
                                                        FakeAsset("gzdoom-4-14-2-linux-x86_64.tar.xz", txz),
                                                        FakeAsset("gzdoom_4.14.2_amd64.deb", "deb")}));
  gh.Start();
  // The engine holds a pointer to env, so a value set after its construction still reaches it.
  env.Set("GORVIK_GITHUB_API", gh.API());
  auto rels = engine.ListReleases({});
  ASSERT_TRUE(rels.ok()) << rels.error().message();
  ASSERT_EQ(rels->size(), 1u);
  EXPECT_EQ((*rels)[0].version, "4.14.2");
  const auto& assets = (*rels)[0].assets;
  testsupport::TempDir dir;

  auto rec = engine.Install({}, assets[0], dir.Join("win"));
  ASSERT_TRUE(rec.ok()) << rec.error().message();
  EXPECT_EQ(*rec, (InstallRecord{"4.14.2", dir.Join("win")}));
  auto st = fs->Stat(sys::filepath::Join(dir.Join("win"), bin));
  ASSERT_TRUE(st.ok());
#ifndef _WIN32  // Windows keeps no permission bits
  EXPECT_EQ(st->mode & 0777, 0700u);
#endif

  // The archive's top directory has another name than the zip's, yet the files must again land
  // directly in the destination.
  rec = engine.Install({}, assets[1], dir.Join("linux"));
  ASSERT_TRUE(rec.ok()) << rec.error().message();
  EXPECT_EQ(rec->version, "4.14.2");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(dir.Join("linux/gzdoom.pk3")), "pk3");
  EXPECT_TRUE(fs->Stat(sys::filepath::Join(dir.Join("linux"), bin)).ok());

  EXPECT_EQ(engine.Install({}, assets[2], dir.Join("deb")).error().message(),
            "gzdoom.Install: unsupported archive type gzdoom_4.14.2_amd64.deb");
}

}  // namespace
}  // namespace gorvik::engines::gzdoom
