/*
 * Tests key generation, publishing and refreshing on real files in a temporary directory. The
 * fixture makes a fresh key and two small archives for each test, and its Publish helper releases
 * both under a given version with fixed dates. The tests then read the releases directory back,
 * checking the signature, the parsed manifest and, after a refusal, that the earlier release is
 * unchanged.
 */
#include "server/releases/releases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "server/releases/files.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"
#include "tests/support/tempdir.h"

namespace gorvik::server::releases {
namespace {

using testsupport::ReadFileOrEmpty;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

class ReleasesTest : public ::testing::Test {
 protected:
  // Keygen also creates the "data" directory on the way to the key, but not "data/releases", so
  // each test starts with nothing published.
  void SetUp() override {
    auto pk = Keygen(key_);
    ASSERT_TRUE(pk.ok()) << pk.error().message();
    public_key_ = *pk;
    WriteFileOrDie(dir_.Join("in/gorvik-win.zip"), "windows build");
    WriteFileOrDie(dir_.Join("in/gorvik-linux.tar.gz"), "linux build!");
  }
  // Hides releases::Publish inside the fixture; tests that need other inputs call the qualified
  // name.
  Result<manifest::Manifest> Publish(const std::string& version) {
    return releases::Publish(releases_, key_, version,
                             {{.platform = "windows-amd64", .archive = dir_.Join("in/gorvik-win.zip")},
                              {.platform = "linux-amd64", .archive = dir_.Join("in/gorvik-linux.tar.gz")}},
                             "2026-12-15T12:00:00Z", "2027-01-14T12:00:00Z");
  }
  // The names in the releases directory, hidden ones included.
  std::vector<std::string> Listing() {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a missing directory gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(releases_, ec)) out.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted to make two listings comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Must stay the first member: the initialisers of key_ and releases_ call dir_.Join, and members
  // are initialised in the order of declaration.
  TempDir dir_;
  std::string key_ = dir_.Join("data/release-signing.key");
  std::string releases_ = dir_.Join("data/releases");
  std::string public_key_;
};

TEST_F(ReleasesTest, KeygenWritesAPrivateKeyOnlyTheOwnerReads) {
  struct stat st {};
  ASSERT_EQ(::stat(key_.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Derives the public key from the file again, which shows that the key written and the key
  // returned belong together.
  EXPECT_EQ(PublicKey(key_).value_or(""), public_key_);
  EXPECT_TRUE(manifest::CheckPublicKey(public_key_).ok());
  // A second keygen never replaces the key.
  auto again = Keygen(key_);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message().find("already exists"), std::string::npos);
  // Still the first public key, so the refused call left the file alone.
  EXPECT_EQ(PublicKey(key_).value_or(""), public_key_);
}

TEST_F(ReleasesTest, PublishWritesASignedManifestOfTheArchives) {
  auto m = Publish("1.2.0");
  ASSERT_TRUE(m.ok()) << m.error().message();
  std::string body = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json");
  std::string sig = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json.sig");
  // Verifies the files as a client would get them, with the key Keygen returned and not one read
  // from the releases directory.
  EXPECT_TRUE(manifest::VerifyManifest(body, sig, public_key_).ok());
  auto parsed = manifest::ParseManifest(body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->version, "1.2.0");
  EXPECT_EQ(parsed->released_at, "2026-12-15T12:00:00Z");
  EXPECT_EQ(parsed->expires, "2027-01-14T12:00:00Z");
  const manifest::Artifact* win = parsed->FindArtifact("windows-amd64");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->url, "1.2.0/gorvik-win.zip");
  EXPECT_EQ(win->sha256, digest::Sha256Hex("windows build"));
  // "windows build" is 13 bytes long.
  EXPECT_EQ(win->size, 13);
  EXPECT_EQ(ReadFileOrEmpty(releases_ + "/1.2.0/gorvik-linux.tar.gz"), "linux build!");
}

TEST_F(ReleasesTest, PublishRefusesAVersionNotNewerAndKeepsThePublishedOne) {
  ASSERT_TRUE(Publish("1.2.0").ok());
  std::string before = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json");
  // The same version, a lower one, and a pre-release of the published version, which ranks below
  // it.
  for (const char* v : {"1.2.0", "1.1.9", "1.2.0-rc.1"}) {
    auto m = Publish(v);
    ASSERT_FALSE(m.ok()) << v;
    EXPECT_NE(m.error().message().find("is not newer than the published 1.2.0"), std::string::npos);
  }
  EXPECT_EQ(ReadFileOrEmpty(releases_ + "/gorvik-manifest.json"), before);
  // Compared as numbers, 10 is above 2; compared as text, "1.10.0" would sort before "1.2.0" and
  // be refused.
  EXPECT_TRUE(Publish("1.10.0").ok());
}

TEST_F(ReleasesTest, PublishRefusesUnsafeInput) {
  EXPECT_FALSE(Publish("../../etc").ok());
  EXPECT_FALSE(Publish("").ok());
  // No "=" at all, then an empty platform, then a platform with capitals and a slash.
  EXPECT_FALSE(ParseInput("windows-amd64").ok());
  EXPECT_FALSE(ParseInput("=x.zip").ok());
  EXPECT_FALSE(ParseInput("Windows/AMD64=x.zip").ok());
  // Only the first "=" separates, so the path may hold another.
  EXPECT_TRUE(ParseInput("linux-amd64=/tmp/a=b.tar.gz").ok());
  auto missing = releases::Publish(releases_, key_, "2.0.0", {{.platform = "linux-amd64", .archive = "/nonexistent"}},
                                   "2026-12-15T12:00:00Z", "");
  EXPECT_FALSE(missing.ok());
  // The refusal came before a version directory was made.
  EXPECT_FALSE(std::filesystem::exists(releases_ + "/2.0.0"));
  ::chmod(key_.c_str(), 0640);
  // Mode 0640 lets the group read the key. This comes last because every later publish in the test
  // would fail on it as well.
  auto loose = Publish("3.0.0");
  ASSERT_FALSE(loose.ok());
  EXPECT_NE(loose.error().message().find("chmod 600"), std::string::npos);
}

TEST_F(ReleasesTest, PublishRefusesWhatNoClientCanInstallAndLeavesNothingBehind) {
  ASSERT_TRUE(Publish("1.0.0").ok());
  const std::string before = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json");
  // Taken after a successful publish, so it already holds ".publish.lock", and the cases below
  // compare against a directory in its normal state.
  const std::vector<std::string> listing = Listing();
  for (const char* name :
       {".hidden.zip", "with space.zip", "a#b.zip", "a?b.zip", "-dash.zip", "gorvik.exe", "gorvik"}) {
    WriteFileOrDie(dir_.Join("odd/") + name, "build");
  }
  std::filesystem::create_directories(dir_.Join("odd/dir.zip"));
  // The link's target is a good archive, so only the link itself can be the reason for the
  // refusal.
  std::filesystem::create_symlink(dir_.Join("in/gorvik-win.zip"), dir_.Join("odd/link.zip"));
  // Nobody opens the writing end: a blocking open of this FIFO would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo(dir_.Join("odd/fifo.zip").c_str(), 0600), 0);
  // Has the same file name as the Windows archive but lies in another directory, for the case of
  // two platforms with one name.
  WriteFileOrDie(dir_.Join("other/gorvik-win.zip"), "another build");
  struct Case {
    std::vector<Input> inputs;
    // Part of the expected message, so that a case passes only when it is refused for its own
    // reason and not by some other check.
    std::string want;
  };
  const std::string win = dir_.Join("in/gorvik-win.zip");
  auto one = [&](const std::string& path) { return std::vector<Input>{{.platform = "linux-amd64", .archive = path}}; };
  // Name checks come before the file is opened, so "/dev/zero" is refused here for its name; its
  // type is tested separately below.
  const Case cases[] = {
      {.inputs = one(dir_.Join("odd/.hidden.zip")), .want = "archive name \".hidden.zip\" cannot be served"},
      {.inputs = one(dir_.Join("odd/with space.zip")), .want = "archive name \"with space.zip\" cannot be served"},
      {.inputs = one(dir_.Join("odd/a#b.zip")), .want = "archive name \"a#b.zip\" cannot be served"},
      {.inputs = one(dir_.Join("odd/a?b.zip")), .want = "archive name \"a?b.zip\" cannot be served"},
      {.inputs = one(dir_.Join("odd/-dash.zip")), .want = "archive name \"-dash.zip\" cannot be served"},
      {.inputs = one(dir_.Join("odd/gorvik.exe")), .want = "archive name \"gorvik.exe\" cannot be served"},
      {.inputs = one(dir_.Join("odd/gorvik")), .want = "archive name \"gorvik\" cannot be served"},
      {.inputs = one(dir_.Join("odd/dir.zip")), .want = "is a directory, not a regular file"},
      {.inputs = one(dir_.Join("odd/link.zip")), .want = "is a symbolic link"},
      {.inputs = one(dir_.Join("odd/fifo.zip")), .want = "is a FIFO, not a regular file"},
      {.inputs = one("/dev/zero"), .want = "archive name \"zero\" cannot be served"},
      {.inputs = {{.platform = "windows-amd64", .archive = win},
                  {.platform = "windows-arm64", .archive = dir_.Join("other/gorvik-win.zip")}},
       .want = "the archives of windows-amd64 and windows-arm64 are both named gorvik-win.zip"},
      {.inputs = {{.platform = "windows-amd64", .archive = win}, {.platform = "windows-amd64", .archive = win}},
       .want = "platform windows-amd64 given twice"},
  };
  for (const Case& c : cases) {
    // 2.0.0 is newer than the published 1.0.0, so the version check cannot be what refuses a case.
    auto m = releases::Publish(releases_, key_, "2.0.0", c.inputs, "2026-12-15T12:00:00Z", "2027-01-14T12:00:00Z");
    ASSERT_FALSE(m.ok()) << c.want;
    EXPECT_NE(m.error().message().find(c.want), std::string::npos) << m.error().message();
    // Hidden names are listed too, so a staging directory left behind would show up here.
    EXPECT_EQ(Listing(), listing) << c.want;
  }
  // A device is refused for what it is, whatever its name.
  auto dev = RegularFile::Open("/dev/zero", /*follow_link=*/true);
  ASSERT_FALSE(dev.ok());
  EXPECT_NE(dev.error().message().find("is a device or socket, not a regular file"), std::string::npos);
  EXPECT_EQ(ReadFileOrEmpty(releases_ + "/gorvik-manifest.json"), before);

  // What a killed publish left behind goes at the next one.
  std::filesystem::create_directories(releases_ + "/.staging-1.5.0-99999/half");
  // The same version the refused cases used: it would fail if one of them had left a "2.0.0"
  // directory.
  ASSERT_TRUE(Publish("2.0.0").ok());
  for (const auto& name : Listing()) EXPECT_FALSE(name.starts_with(".staging-")) << name;
}

TEST_F(ReleasesTest, RefreshSignsThePublishedManifestAgainWithANewExpiry) {
  // Nothing has been published yet, so the releases directory does not exist and Refresh stops
  // before taking the lock.
  auto none = Refresh(releases_, key_, "2027-02-01T00:00:00Z");
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().message().find("no release is published"), std::string::npos);

  ASSERT_TRUE(Publish("1.2.0").ok());
  auto m = Refresh(releases_, key_, "2027-02-13T12:00:00Z");
  ASSERT_TRUE(m.ok()) << m.error().message();
  std::string body = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json");
  // The signature has to match the new body, since a changed expiry makes the old one invalid.
  EXPECT_TRUE(
      manifest::VerifyManifest(body, ReadFileOrEmpty(releases_ + "/gorvik-manifest.json.sig"), public_key_).ok());
  auto parsed = manifest::ParseManifest(body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->version, "1.2.0");
  EXPECT_EQ(parsed->expires, "2027-02-13T12:00:00Z");
  // Only the expiry moved; the release time and the archive URL are those of the publish.
  EXPECT_EQ(parsed->released_at, "2026-12-15T12:00:00Z");
  EXPECT_EQ(parsed->FindArtifact("linux-amd64")->url, "1.2.0/gorvik-linux.tar.gz");

  // A manifest this key did not sign is never signed again.
  WriteFileOrDie(releases_ + "/gorvik-manifest.json", strs::ReplaceAll(body, "1.2.0/", "evil/"));
  // The body was changed while the ".sig" file stayed as it was, so the two no longer match and
  // Refresh must not sign the new text.
  auto forged = Refresh(releases_, key_, "2027-03-01T00:00:00Z");
  ASSERT_FALSE(forged.ok());
  EXPECT_NE(forged.error().message().find("is not signed by the key"), std::string::npos);
}

}  // namespace
}  // namespace gorvik::server::releases
