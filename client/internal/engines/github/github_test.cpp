/*
 * Tests the feed reader against a fake GitHub server, going through the project's HTTP client, and
 * tests VersionOf and Decode directly on text. The feeds must be registered before the server is
 * started and its address taken. Error messages are compared in full where the body is known, so a
 * change of wording in List, Decode or the member readers shows up here.
 */
#include "client/internal/engines/github/github.h"

#include <gtest/gtest.h>

#include "client/internal/httpclient/client.h"
#include "shared/digest/digest.h"
#include "tests/support/fake_github.h"

namespace gorvik::engines::github {
namespace {

TEST(VersionOf, DropsEverythingBeforeTheFirstDigit) {
  // The last two rows have no digit: "nightly" comes back whole, and for the empty tag the search
  // loop never runs.
  const struct {
    const char* tag;
    const char* want;
  } cases[] = {
      {"0.28.3", "0.28.3"},  {"dsda-doom-0.28.3", "0.28.3"}, {"v0.28.3", "0.28.3"},
      {"g4.14.2", "4.14.2"}, {"nightly", "nightly"},         {"", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(VersionOf(tc.tag), tc.want) << tc.tag;
}

TEST(List, ReadsTheFeedInOrderWithDigestsAndTheNameForAnEmptyTag) {
  testsupport::FakeGitHub gh;
  // The second asset has its digest and content type replaced, to show that both come from the
  // feed and that an empty digest stays empty.
  testsupport::FakeRelease r1("v0.28.3",
                              {testsupport::FakeAsset("dsda-doom-0.28.3-win64.zip", "zipbytes"),
                               testsupport::FakeAsset("notes.txt", "n").WithDigest("").WithContentType("text/plain")});
  r1.name = "DSDA-Doom 0.28.3";
  r1.published_at = "2025-03-01T10:00:00Z";
  gh.AddRelease("kraflab/dsda-doom", r1);
  // With an empty tag the version must be taken from the name, and both flags are set so that they
  // can be told apart from the first release's defaults.
  testsupport::FakeRelease r2("");
  r2.name = "release 0.27.5";
  r2.prerelease = true;
  r2.draft = true;
  gh.AddRelease("kraflab/dsda-doom", r2);
  gh.Start();
  auto http = httpclient::New();
  auto rels = List({}, *http, gh.API(), "kraflab", "dsda-doom");
  ASSERT_TRUE(rels.ok()) << rels.error().message();
  ASSERT_EQ(rels->size(), 2u);
  const Release& r = (*rels)[0];
  EXPECT_EQ(r.version, "0.28.3");
  EXPECT_EQ(r.tag, "v0.28.3");
  EXPECT_EQ(r.url, "https://github.com/kraflab/dsda-doom/releases/tag/v0.28.3");
  EXPECT_EQ(r.published, "2025-03-01T10:00:00Z");
  ASSERT_EQ(r.assets.size(), 2u);
  EXPECT_EQ(r.assets[0].name, "dsda-doom-0.28.3-win64.zip");
  EXPECT_EQ(r.assets[0].url, gh.AssetURL("kraflab/dsda-doom", "v0.28.3", "dsda-doom-0.28.3-win64.zip"));
  EXPECT_EQ(r.assets[0].content_type, "application/octet-stream");
  // The size is the length of the content "zipbytes".
  EXPECT_EQ(r.assets[0].size, 8);
  EXPECT_EQ(r.assets[0].digest, "sha256:" + digest::Sha256Hex("zipbytes"));
  EXPECT_EQ(r.assets[1].digest, "");
  EXPECT_EQ(r.assets[1].content_type, "text/plain");
  EXPECT_EQ((*rels)[1].version, "0.27.5");
  EXPECT_EQ((*rels)[1].tag, "");
  EXPECT_FALSE(r.prerelease || r.draft);
  EXPECT_TRUE((*rels)[1].prerelease && (*rels)[1].draft);

  auto reqs = gh.Server().Requests();
  // One request with no query shows that List asks for the first page and does not go on to
  // others.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/repos/kraflab/dsda-doom/releases");
  EXPECT_EQ(reqs[0].query, "");
  EXPECT_EQ(reqs[0].Header("Accept"), "application/vnd.github+json");
  EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
}

TEST(List, ErrorTexts) {
  testsupport::FakeGitHub gh;
  gh.FailFeed("ZDoom/gzdoom", 403, "API rate limit exceeded");
  // Status 200 carries these bodies past the status check, so the failure has to come from Decode.
  gh.FailFeed("freedoom/freedoom", 200, "{\"message\": \"not a list\"}");
  gh.FailFeed("a/b", 200, "[{\"tag_name\": 5}]");
  // The body is 16777218 bytes, two over the cap. It would still parse as an empty array, so the
  // size check alone can refuse it.
  gh.FailFeed("big/feed", 200, "[" + std::string(kMaxFeedBytes, ' ') + "]");
  // The tag is valid here, so decoding gets as far as the flag before it fails.
  gh.FailFeed("c/d", 200, "[{\"tag_name\": \"v1\", \"prerelease\": \"yes\"}]");
  // The control text is 26 bytes long, which leaves 512 - 26 = 486 of the 600 x's inside the shown
  // part. The literal is split after \x07 because the hex escape would otherwise take in the
  // letters of "bad".
  gh.FailFeed("esc/body", 502,
              "\x1b]0;pwned\x07"
              "bad\r\ngateway\x1b[2J" +
                  std::string(600, 'x'));
  gh.Start();
  auto http = httpclient::New();
  EXPECT_EQ(List({}, *http, gh.API(), "ZDoom", "gzdoom").error().message(),
            "github releases ZDoom/gzdoom: HTTP 403: API rate limit exceeded");
  EXPECT_EQ(List({}, *http, gh.API(), "freedoom", "freedoom").error().message(),
            "github releases freedoom/freedoom decode: the feed is not a list of releases");
  EXPECT_EQ(List({}, *http, gh.API(), "a", "b").error().message(),
            "github releases a/b decode: \"tag_name\" is not a text");
  EXPECT_EQ(List({}, *http, gh.API(), "big", "feed").error().message(),
            "github releases big/feed: the feed is larger than 16 MiB; refusing to read it");
  EXPECT_EQ(List({}, *http, gh.API(), "c", "d").error().message(),
            "github releases c/d decode: \"prerelease\" is not true or false");
  // The server's text is escaped and shortened.
  EXPECT_EQ(List({}, *http, gh.API(), "esc", "body").error().message(),
            "github releases esc/body: HTTP 502: \\x1b]0;pwned\\x07bad\\x0d\\x0agateway\\x1b[2J" +
                std::string(512 - 26, 'x') + "\u2026");
  // No feed is registered for this repository. rfind with position 0 matches at the start alone,
  // so the body the fake sends with its 404 is left open.
  EXPECT_EQ(List({}, *http, gh.API(), "no", "such").error().message().rfind("github releases no/such: HTTP 404: ", 0),
            0u);
}

TEST(Decode, NullsAndMissingFieldsReadEmpty) {
  auto rels = Decode(R"([{"tag_name": "1.0", "name": null, "published_at": null, "assets": null}, {}])");
  ASSERT_TRUE(rels.ok()) << rels.error().message();
  ASSERT_EQ(rels->size(), 2u);
  EXPECT_EQ((*rels)[0].version, "1.0");
  EXPECT_TRUE((*rels)[0].assets.empty());
  // An empty object is accepted and equals a default Release; its version is "" because both tag
  // and name are.
  EXPECT_EQ((*rels)[1], Release{});
  // Broken JSON makes the parser throw, and Decode must return that as an error instead of letting
  // it out.
  EXPECT_FALSE(Decode("[").ok());
}

}  // namespace
}  // namespace gorvik::engines::github
