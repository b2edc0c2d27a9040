#include "server/releases/releases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "shared/digest/digest.h"
#include "tests/support/tempdir.h"

namespace gorvik::server::releases {
namespace {

using testsupport::ReadFileOrEmpty;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

class ReleasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pk = Keygen(key_);
    ASSERT_TRUE(pk.ok()) << pk.error().message();
    public_key_ = *pk;
    WriteFileOrDie(dir_.Join("in/gorvik-win.zip"), "windows build");
    WriteFileOrDie(dir_.Join("in/gorvik-linux.tar.gz"), "linux build!");
  }
  Result<manifest::Manifest> Publish(const std::string& version) {
    return releases::Publish(releases_, key_, version,
                             {{.platform = "windows-amd64", .archive = dir_.Join("in/gorvik-win.zip")},
                              {.platform = "linux-amd64", .archive = dir_.Join("in/gorvik-linux.tar.gz")}},
                             "2026-12-15T12:00:00Z");
  }

  TempDir dir_;
  std::string key_ = dir_.Join("data/release-signing.key");
  std::string releases_ = dir_.Join("data/releases");
  std::string public_key_;
};

TEST_F(ReleasesTest, KeygenWritesAPrivateKeyOnlyTheOwnerReads) {
  struct stat st {};
  ASSERT_EQ(::stat(key_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(PublicKey(key_).value_or(""), public_key_);
  EXPECT_TRUE(manifest::CheckPublicKey(public_key_).ok());
  // A second keygen never replaces the key.
  auto again = Keygen(key_);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().message().find("already exists"), std::string::npos);
  EXPECT_EQ(PublicKey(key_).value_or(""), public_key_);
}

TEST_F(ReleasesTest, PublishWritesASignedManifestOfTheArchives) {
  auto m = Publish("1.2.0");
  ASSERT_TRUE(m.ok()) << m.error().message();
  std::string body = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json");
  std::string sig = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json.sig");
  EXPECT_TRUE(manifest::VerifyManifest(body, sig, public_key_).ok());
  auto parsed = manifest::ParseManifest(body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->version, "1.2.0");
  EXPECT_EQ(parsed->released_at, "2026-12-15T12:00:00Z");
  const manifest::Artifact* win = parsed->FindArtifact("windows-amd64");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->url, "1.2.0/gorvik-win.zip");
  EXPECT_EQ(win->sha256, digest::Sha256Hex("windows build"));
  EXPECT_EQ(win->size, 13);
  EXPECT_EQ(ReadFileOrEmpty(releases_ + "/1.2.0/gorvik-linux.tar.gz"), "linux build!");
}

TEST_F(ReleasesTest, PublishRefusesAVersionNotNewerAndKeepsThePublishedOne) {
  ASSERT_TRUE(Publish("1.2.0").ok());
  std::string before = ReadFileOrEmpty(releases_ + "/gorvik-manifest.json");
  for (const char* v : {"1.2.0", "1.1.9", "1.2.0-rc.1"}) {
    auto m = Publish(v);
    ASSERT_FALSE(m.ok()) << v;
    EXPECT_NE(m.error().message().find("is not newer than the published 1.2.0"), std::string::npos);
  }
  EXPECT_EQ(ReadFileOrEmpty(releases_ + "/gorvik-manifest.json"), before);
  EXPECT_TRUE(Publish("1.10.0").ok());
}

TEST_F(ReleasesTest, PublishRefusesUnsafeInput) {
  EXPECT_FALSE(Publish("../../etc").ok());
  EXPECT_FALSE(Publish("").ok());
  EXPECT_FALSE(ParseInput("windows-amd64").ok());
  EXPECT_FALSE(ParseInput("=x.zip").ok());
  EXPECT_FALSE(ParseInput("Windows/AMD64=x.zip").ok());
  EXPECT_TRUE(ParseInput("linux-amd64=/tmp/a=b.tar.gz").ok());
  auto missing = releases::Publish(releases_, key_, "2.0.0", {{.platform = "linux-amd64", .archive = "/nonexistent"}},
                                   "2026-12-15T12:00:00Z");
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(std::filesystem::exists(releases_ + "/2.0.0"));
  ::chmod(key_.c_str(), 0640);
  auto loose = Publish("3.0.0");
  ASSERT_FALSE(loose.ok());
  EXPECT_NE(loose.error().message().find("chmod 600"), std::string::npos);
}

}  // namespace
}  // namespace gorvik::server::releases
