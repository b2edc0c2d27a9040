/*
 * Runs Install against a local fake GitHub feed and real files in a temporary directory, and
 * checks FallbackFor against a table. A test queues releases on the fixture's feed, starts it,
 * then installs and looks at the result, the index and the directories left behind. The cases
 * cover success, a zip without a checksum, failures along the way and a declined download.
 */
#include "client/internal/iwads/freedoom/freedoom.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client/internal/httpclient/client.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"
#include "tests/support/tempdir.h"

namespace gorvik::iwads::freedoom {
namespace {

using testsupport::ArchiveBuilder;
using testsupport::FakeAsset;
using testsupport::FakeRelease;

// Has to match the owner and repository that Install passes to the release list, or the fake feed
// would not be the one asked.
constexpr char kRepo[] = "freedoom/freedoom";

// Files go into the zip in the order given, which lets a test put freedoom2.wad first.
std::string ZipOf(std::vector<std::pair<std::string, std::string>> files) {
  ArchiveBuilder b(ArchiveBuilder::Format::kZip);
  for (auto& [name, data] : files) b.File(name, data);
  return b.Build();
}

// A sandboxed data directory, downloads directory and temporary directory,
// and a stand-in feed.
struct Fixture {
  // Members are built in this order and destroyed in reverse: paths needs dir, and iwads needs
  // both fs and paths, so dir comes first and goes last.
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> http = httpclient::New();
  platform::Paths paths{dir.Join("data"), dir.Join("config"), dir.Join("cache")};
  Manager iwads{*fs, paths};
  download::AutoApprove confirm;
  testsupport::FakeGitHub gh;

  // Made up front so that TmpEmpty can read the directory even when Install fails before it gets
  // to staging.
  Fixture() { fs->MkdirAll(dir.Join("tmp"), 0755).IgnoreError(); }
  // Without a confirmer of its own, a test gets the fixture's automatic approval.
  Result<std::vector<state::IWADEntry>> Run(download::Confirmer* c = nullptr) {
    return Install({}, *http, c ? *c : confirm, iwads, *fs, paths.DownloadsDir(),
                   Options{.github_api = gh.API(), .temp_dir = dir.Join("tmp")});
  }
  // A directory that cannot be read counts as not empty, so a missing one fails the test instead
  // of passing it.
  bool TmpEmpty() {
    auto entries = fs->ReadDir(dir.Join("tmp"));
    return entries.ok() && entries->empty();
  }
};

TEST(FreedoomInstall, RegistersBothIWADsAndKeepsTheZip) {
  Fixture f;
  // freedoom2.wad comes first here, yet the results below must start with FREEDOOM1, which shows
  // that the order does not come from the zip.
  const std::string zip = ZipOf({{"freedoom-0.13.0/freedoom2.wad", "IWAD2"},
                                 {"freedoom-0.13.0/freedoom1.wad", "IWAD1"},
                                 {"freedoom-0.13.0/README.txt", "hi"}});
  f.gh.AddRelease(kRepo, FakeRelease("v0.13.0", {FakeAsset("freedoom-0.13.0.zip", zip)}));
  // The older release holds bytes that are no zip, so choosing it would make the install fail.
  f.gh.AddRelease(kRepo, FakeRelease("v0.12.1", {FakeAsset("freedoom-0.12.1.zip", "old")}));
  f.gh.Start();

  for (int run = 0; run < 2; ++run) {  // a second run downloads and imports again, in place
    auto got = f.Run();
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_EQ(got->size(), 2u);
    // The last field, the source, is empty because Install imports without recording it.
    EXPECT_EQ((*got)[0], (state::IWADEntry{"FREEDOOM1", "freedoom1.wad", digest::Sha256Hex("IWAD1"), ""}));
    EXPECT_EQ((*got)[1], (state::IWADEntry{"FREEDOOM2", "freedoom2.wad", digest::Sha256Hex("IWAD2"), ""}));
    EXPECT_EQ(testsupport::ReadFileOrEmpty(f.paths.DownloadsDir() + "/freedoom-0.13.0.zip"), zip);
    EXPECT_TRUE(f.TmpEmpty());
    // Still two after the second run: importing again replaces the entries rather than adding to
    // them.
    EXPECT_EQ(f.iwads.List()->size(), 2u);
  }
  // One download for each of the two runs; the zip kept from the first is not reused.
  EXPECT_EQ(f.gh.Downloads(), 2);
}

TEST(FreedoomInstall, ZipWithoutAPublishedChecksumSaysSoInOneLine) {
  Fixture f;
  f.gh.AddRelease(
      kRepo,
      FakeRelease("v0.13.0", {FakeAsset("freedoom-0.13.0.zip", ZipOf({{"freedoom1.wad", "IWAD1"}})).WithDigest("")}));
  f.gh.Start();
  std::ostringstream notes;
  // Calls Install directly because Run sets a temporary directory and no notices, and this test
  // needs the opposite.
  auto got = Install({}, *f.http, f.confirm, f.iwads, *f.fs, f.paths.DownloadsDir(),
                     Options{.github_api = f.gh.API(), .temp_dir = "", .notices = &notes});
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The release is tagged v0.13.0, but the note shows the version without the "v".
  EXPECT_EQ(notes.str(),
            "note: Freedoom 0.13.0 publishes no checksum for freedoom-0.13.0.zip: the download could not be verified "
            "against a published checksum\n");
  // The staging directory was made in the downloads directory and is gone.
  auto left = f.fs->ReadDir(f.paths.DownloadsDir());
  ASSERT_TRUE(left.ok());
  // A leftover staging directory would be a second entry beside the zip.
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].name, "freedoom-0.13.0.zip");
}

TEST(FreedoomInstall, OnlyTheIWADsTheZipHoldsAnyCase) {
  Fixture f;
  f.gh.AddRelease(kRepo,
                  FakeRelease("v0.13.0", {FakeAsset("FREEDOOM-0.13.0.ZIP", ZipOf({{"FREEDOOM1.WAD", "IWAD1"}}))}));
  f.gh.Start();
  auto got = f.Run();
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].name, "FREEDOOM1");
  // The file name keeps the case it had in the zip; only the registered name is derived from it,
  // without the extension.
  EXPECT_EQ((*got)[0].filename, "FREEDOOM1.WAD");
}

TEST(FreedoomInstall, FailuresRegisterNothingAndLeaveNoStaging) {
  const std::string good = ZipOf({{"freedoom2.wad", "IWAD2"}});
  // An asset_status of 0 leaves the download alone, and want is only the start of the expected
  // message.
  const struct {
    const char* name;
    std::vector<FakeRelease> releases;
    int asset_status;
    const char* want;
  } cases[] = {
      {"empty feed", {}, 0, "freedoom: no releases available"},
      {"no asset",
       {FakeRelease("v1", {FakeAsset("freedoom.zip", good), FakeAsset("freedoom-1.tar.xz", "x")})},
       0,
       "freedoom: latest release has no freedoom-<version>.zip asset"},
      {"http", {FakeRelease("v1", {FakeAsset("freedoom-1.zip", good)})}, 404, "freedoom: download: HTTP 404"},
      {"escape",
       {FakeRelease("v1", {FakeAsset("freedoom-1.zip", ZipOf({{"freedoom2.wad", "I"}, {"../evil.wad", "E"}}))})},
       0,
       "freedoom: unzip: zip: refusing path outside destination: ../evil.wad"},
      {"not a zip", {FakeRelease("v1", {FakeAsset("freedoom-1.zip", "garbage")})}, 0, "freedoom: unzip: "},
      {"no wads",
       {FakeRelease("v1", {FakeAsset("freedoom-1.zip", ZipOf({{"freedoom3.wad", "x"}}))})},
       0,
       "freedoom: no freedoom1.wad/freedoom2.wad found in release zip"},
      {"mismatch",
       {FakeRelease("v1", {FakeAsset("freedoom-1.zip", good).WithDigest("sha256:" + digest::Sha256Hex("other"))})},
       0,
       "freedoom: download: freedoom-1.zip: checksum mismatch: the release lists sha256:"},
  };
  for (const auto& tc : cases) {
    Fixture f;
    for (const auto& r : tc.releases) f.gh.AddRelease(kRepo, r);
    // With no release added, the feed is told to answer 200 with an empty list, so the error comes
    // from Install and not from the HTTP layer.
    if (tc.releases.empty()) f.gh.FailFeed(kRepo, 200, "[]");
    if (tc.asset_status) f.gh.FailAsset(kRepo, "v1", "freedoom-1.zip", tc.asset_status);
    f.gh.Start();
    auto got = f.Run();
    ASSERT_FALSE(got.ok()) << tc.name;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // It lets "freedoom: unzip: " stand for whatever the unzip step adds.
    EXPECT_EQ(got.error().message().rfind(tc.want, 0), 0u) << tc.name << ": " << got.error().message();
    EXPECT_TRUE(f.iwads.List()->empty()) << tc.name;
    EXPECT_TRUE(f.TmpEmpty()) << tc.name;
    // Only these two fail during the download itself. In the later failures the zip was already
    // fetched and stays, and in the earlier ones the downloads directory was not yet made by
    // Install.
    if (std::string(tc.name) == "mismatch" || std::string(tc.name) == "http") {
      auto left = f.fs->ReadDir(f.paths.DownloadsDir());
      EXPECT_TRUE(left.ok() && left->empty()) << tc.name;
    }
  }
}

TEST(FreedoomInstall, DeclinedDownloadIsIdentifiableAndFetchesNothing) {
  class Decline : public download::Confirmer {
   public:
    // Checks what the user would be shown, then declines with an error built around kErrDeclined.
    Error Confirm(const sys::Context&, std::string_view, std::string_view label, std::int64_t size) override {
      EXPECT_EQ(label, "Freedoom IWAD");
      EXPECT_EQ(size, 0);
      return Errorf("%w: host %q not trusted", Error::Of(download::kErrDeclined), "127.0.0.1");
    }
  } decline;
  Fixture f;
  f.gh.AddRelease(kRepo, FakeRelease("v1", {FakeAsset("freedoom-1.zip", ZipOf({{"freedoom2.wad", "I"}}))}));
  f.gh.Start();
  Error err = f.Run(&decline).error();
  // The kind must survive the "freedoom: download:" prefix that Install wraps around it, so that a
  // caller can tell a refusal from a failed download.
  EXPECT_TRUE(err.Is(download::kErrDeclined));
  EXPECT_EQ(err.message(), "freedoom: download: download declined: host \"127.0.0.1\" not trusted");
  EXPECT_EQ(f.gh.Downloads(), 0);
}

// The feed's status and body both have to reach the message, behind Install's own prefix.
TEST(FreedoomInstall, FeedErrorIsWrapped) {
  Fixture f;
  f.gh.FailFeed(kRepo, 503, "try later");
  f.gh.Start();
  EXPECT_EQ(f.Run().error().message(),
            "freedoom: list releases: github releases freedoom/freedoom: HTTP 503: try later");
}

// Mixed case must match too. FREEDOOM2 gives nothing, since a Freedoom name is not itself a key of
// the table.
TEST(FallbackFor, Table) {
  const struct {
    const char* in;
    std::optional<std::string> want;
  } cases[] = {
      {"DOOM", "FREEDOOM1"}, {"doom1", "FREEDOOM1"},    {"Ultimate", "FREEDOOM1"}, {"doom2", "FREEDOOM2"},
      {"TNT", "FREEDOOM2"},  {"plutonia", "FREEDOOM2"}, {"HERETIC", std::nullopt}, {"FREEDOOM2", std::nullopt},
  };
  for (const auto& tc : cases) EXPECT_EQ(FallbackFor(tc.in), tc.want) << tc.in;
}

}  // namespace
}  // namespace gorvik::iwads::freedoom
