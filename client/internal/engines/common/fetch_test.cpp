/*
 * Exercises Fetch against a real HTTP client and a loopback server, and VerifyDigest on short
 * strings. The server's plain http address passes the address check because it is on this machine,
 * while example.org over http is refused.
 */
#include "client/internal/engines/common/fetch.h"

#include <gtest/gtest.h>

#include "client/internal/httpclient/client.h"
#include "shared/digest/digest.h"
#include "tests/support/loopback_server.h"

namespace gorvik::engines::common {
namespace {

TEST(Fetch, BodyStatusAndAddressRules) {
  testsupport::LoopbackServer srv;
  srv.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("bytes", "x/y"); });
  srv.http().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 410;
    res.set_content("gone for good", "text/plain");
  });
  srv.http().Get("/away", [](const httplib::Request&, httplib::Response& res) {
    // The first hop is allowed, so only the redirect check can refuse this target.
    res.set_redirect("http://example.org/evil.zip");
  });
  srv.Start();
  auto http = httpclient::New();

  auto body = Fetch({}, *http, srv.URL("/ok"), "dsda.Install");
  ASSERT_TRUE(body.ok()) << body.error().message();
  EXPECT_EQ(*body, "bytes");
  EXPECT_EQ(Fetch({}, *http, srv.URL("/gone"), "dsda.Install").error().message(), "dsda.Install: HTTP 410");
  EXPECT_EQ(Fetch({}, *http, "http://example.org/f.zip", "gzdoom.Install").error().message(),
            "gzdoom.Install: \"http://example.org/f.zip\": plain http is allowed only for localhost, 127.0.0.1 or "
            "::1; use https");
  Error redirected = Fetch({}, *http, srv.URL("/away"), "dsda.Install").error();
  EXPECT_NE(redirected.message().find("plain http is allowed only for"), std::string::npos) << redirected.message();
  // The three are /ok, /gone and /away.
  EXPECT_EQ(srv.Requests().size(), 3u);  // the refused addresses were never asked
}

TEST(Fetch, TransportErrorIsWrapped) {
  int port;
  {
    // The server is destroyed at the end of this block, leaving a port number on which the
    // connection should fail.
    testsupport::LoopbackServer gone;
    port = gone.port();
  }
  auto http = httpclient::New();
  Error err = Fetch({}, *http, "http://127.0.0.1:" + std::to_string(port) + "/x", "dsda.Install").error();
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // transport's own wording open.
  EXPECT_EQ(err.message().rfind("dsda.Install: Get ", 0), 0u) << err.message();
}

TEST(VerifyDigest, MatchesMismatchesAndMalformed) {
  const std::string sum = digest::Sha256Hex("engine");
  // An Error converts to true when it holds a failure, so EXPECT_FALSE means the check passed.
  EXPECT_FALSE(VerifyDigest("engine", ""));
  EXPECT_FALSE(VerifyDigest("engine", "sha256:" + sum));
  std::string upper = sum;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(VerifyDigest("engine", "SHA256:" + upper));
  EXPECT_EQ(VerifyDigest("tampered", "sha256:" + sum).message(),
            "checksum mismatch: the release lists sha256:" + sum +
                ", the download has sha256:" + digest::Sha256Hex("tampered"));
  // Too short, wrong prefix, no prefix, and last a digest of the right length, 63 digits plus "g",
  // which only the per-character check can reject.
  for (const std::string& bad :
       std::vector<std::string>{"sha256:abc", "md5:" + sum, sum, "sha256:" + sum.substr(1) + "g"}) {
    EXPECT_EQ(VerifyDigest("engine", bad).message().rfind("unrecognised checksum ", 0), 0u) << bad;
  }
}

}  // namespace
}  // namespace gorvik::engines::common
