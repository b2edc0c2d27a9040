/*
 * Exercises the download code against servers on the loopback interface, which Transfer accepts
 * over plain http. The tests cover building addresses from install texts, falling through broken
 * mirrors, the size cap and the sorting of errors by tag. The one outside http address used in a
 * download is refused before a connection is made, so no test depends on the network.
 */
#include "server/fetch/fetch.h"

#include <gtest/gtest.h>

#include "shared/digest/digest.h"
#include "tests/support/fake_idgames.h"
#include "tests/support/loopback_server.h"

namespace gorvik::server::fetch {
namespace {

TEST(FetchTest, InstallAddresses) {
  // One base ends in a slash and the other does not, so both joining cases are covered.
  auto urls = InstallURLs("idgames://levels/doom2/a-c/av.zip", {"https://m1/pub/", "https://m2/x"});
  ASSERT_TRUE(urls.ok());
  EXPECT_EQ(*urls, (std::vector<std::string>{"https://m1/pub/levels/doom2/a-c/av.zip",
                                             "https://m2/x/levels/doom2/a-c/av.zip"}));
  // An https install needs no mirrors. On failure value_or gives an empty list, which shows up as
  // a mismatch.
  EXPECT_EQ(InstallURLs("https://example.org/a.zip", {}).value_or({}),
            std::vector<std::string>{"https://example.org/a.zip"});
  // The last two fail on their scheme, the others on the path check. A mirror is supplied so that
  // a refusal cannot come from an empty mirror list.
  for (const char* bad : {"idgames://../etc/passwd", "idgames:///abs.zip", "idgames://a/../../b.zip",
                          "idgames://a.zip?x=1", "idgames://a b.zip", "ftp://x/a.zip", "http://x/a.zip"}) {
    EXPECT_FALSE(InstallURLs(bad, {"https://m1/"}).ok()) << bad;
  }
}

// The working mirror is last in the fake's list, so a good hash proves that the failures ahead of
// it were passed over.
TEST(FetchTest, TriesMirrorsInTurnAndHashesTheFirstCompleteBody) {
  testsupport::FakeIdgames idgames;
  testsupport::IdgamesFile file;
  file.dir = "levels/doom2/a-c/";
  file.filename = "av.zip";
  file.zip = std::string(5000, 'z');
  idgames.Add(file);
  idgames.Start();
  auto urls = InstallURLs("idgames://levels/doom2/a-c/av.zip", idgames.Mirrors());
  ASSERT_TRUE(urls.ok());
  auto got = Sha256OfAny(*urls, Limits{});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, digest::Sha256Hex(std::string(5000, 'z')));

  // Only the broken mirrors: every failure is named.
  urls->pop_back();
  // With the last address removed only failing ones remain, and the joined message must still show
  // the 404 among them.
  auto failed = Sha256OfAny(*urls, Limits{});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message().find("status 404"), std::string::npos) << failed.error().message();
}

TEST(FetchTest, RefusesOversizedBodiesAndPlainHttpElsewhere) {
  testsupport::LoopbackServer server;
  server.Http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(10000, 'b'), "application/zip");
  });
  server.Start();
  // 10000 bytes against a cap of 4096 fails, and the same body passes below under the default cap,
  // so the size alone makes the difference.
  auto big = Sha256Of(server.URL("/big"), Limits{.max_bytes = 4096});
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().message().find("larger than 4096 bytes"), std::string::npos) << big.error().message();
  EXPECT_TRUE(Sha256Of(server.URL("/big"), Limits{}).ok());
  // Transfer rejects this address by its scheme and host before libcurl is started.
  EXPECT_FALSE(Sha256Of("http://example.org/a.zip", Limits{}).ok());
}

// What one address cannot give (kErrRefused) is told apart from a 404 and
// from a mirror in trouble, so that a sync skips the file and goes on.
TEST(FetchTest, TellsRefusedFilesFromMissingOnesAndFromTrouble) {
  testsupport::LoopbackServer server;
  server.Http().Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
    // The status comes from the path, so "/status/429" answers with 429 and one route serves all
    // the status cases.
    res.status = std::stoi(req.matches[1]);
    res.set_content("no", "text/plain");
  });
  server.Http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(10000, 'b'), "text/plain");
  });
  server.Start();
  struct Case {
    std::string url;
    bool refused;
    bool not_found;
  };
  // 403 and 410 stand for lasting client errors, while 429 and 503 must carry neither tag because
  // a later try may work. The address with a space never reaches the server: libcurl rejects it as
  // malformed, which counts as refused.
  const Case cases[] = {
      {.url = server.URL("/big"), .refused = true, .not_found = false},
      {.url = server.URL("/status/403"), .refused = true, .not_found = false},
      {.url = server.URL("/status/410"), .refused = true, .not_found = false},
      {.url = server.URL("/status/404"), .refused = false, .not_found = true},
      {.url = server.URL("/status/429"), .refused = false, .not_found = false},
      {.url = server.URL("/status/503"), .refused = false, .not_found = false},
      {.url = server.URL("/a b.txt"), .refused = true, .not_found = false},
  };
  for (const Case& c : cases) {
    auto got = Get(c.url, Limits{.max_bytes = 4096});
    ASSERT_FALSE(got.ok()) << c.url;
    // Both tags are checked in every case, so an error that wrongly carried the two together would
    // be caught.
    EXPECT_EQ(got.error().Is(kErrRefused), c.refused) << c.url << ": " << got.error().message();
    EXPECT_EQ(got.error().Is(kErrNotFound), c.not_found) << c.url;
  }
}

}  // namespace
}  // namespace gorvik::server::fetch
