// HTTPS against a loopback server with a certificate of the test's own
// (the certificate maker needs OpenSSL, so this runs on Linux; the Windows
// black-box suite checks certificates through the user's root store).
#include <gtest/gtest.h>

#include "client/internal/httpclient/client.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"
#include "tests/support/tls_cert.h"

namespace gorvik::httpclient {
namespace {

using testsupport::LoopbackServer;

// These tests run the HTTP client against loopback servers on TLS, using a self-signed certificate
// written to a temporary directory and handed to the client as its CA file. One test redirects
// from https to plain http on the same host and looks at both ends: the result the client returns
// and the requests the servers recorded. The other requests the same page with and without the CA
// file.
sys::HTTPRequest Get(const std::string& url) {
  sys::HTTPRequest r;
  r.url = url;
  return r;
}

TEST(Client, DowngradeToPlainHTTPOnTheSameHostIsRefusedWithSecrets) {
  testsupport::TempDir dir;
  const auto cert = testsupport::MakeSelfSignedCert(dir.Path());
  LoopbackServer plain;
  plain.Http().Get("/landing",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  plain.Start();
  // Passing the certificate and key files is what makes this server speak TLS; plain, built
  // without them, answers over http on the same address.
  LoopbackServer secure("127.0.0.1", cert.cert_file, cert.key_file);
  secure.Http().Get("/down", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(plain.URL("/landing"), 302);  // same host, http
  });
  secure.Http().Get("/stay", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/end", 302); });
  secure.Http().Get("/end",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  secure.Start();
  Client c(Options{.ca_file = cert.cert_file});
  const sys::Headers creds = {{"Authorization", "Bearer tok"},
                              {"X-Gorvik-Token", "secret-token"},
                              {"Cookie", "session=1"},
                              {"Accept", "application/json"}};

  auto req = Get(secure.URL("/down"));
  req.headers = creds;
  auto down = c.Do(req);
  // Only the start of the text is compared, up to the colon, because the port after it differs
  // from run to run.
  ASSERT_FALSE(down.ok());
  EXPECT_NE(down.error().message().find("refusing to follow a redirect from https://127.0.0.1:"), std::string::npos)
      << down.error().message();
  // An empty list shows that the refusal came before anything was sent in the clear, not after the
  // secrets had already gone out.
  EXPECT_TRUE(plain.Requests().empty());

  // A request without secrets follows it (whether plain http is acceptable
  // there is its caller's rule).
  auto bare = Get(secure.URL("/down"));
  bare.headers = {{"Accept", "application/json"}};
  down = c.Do(bare);
  ASSERT_TRUE(down.ok()) << down.error().message();
  EXPECT_EQ(down->body, "plain");
  // Exactly one request: the bare one just made. The refused attempt above added none.
  ASSERT_EQ(plain.Requests().size(), 1u);
  EXPECT_EQ(plain.Requests()[0].Header("Accept"), "application/json");

  // Staying on https keeps them.
  req.url = secure.URL("/stay");
  auto stay = c.Do(req);
  ASSERT_TRUE(stay.ok()) << stay.error().message();
  EXPECT_EQ(stay->body, "secure");
  // The last recorded request is the second hop, so the headers checked below are those sent after
  // the redirect, not those of /stay.
  const auto end = secure.Requests().back();
  EXPECT_EQ(end.path, "/end");
  EXPECT_EQ(end.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(end.Header("X-Gorvik-Token"), "secret-token");
  EXPECT_EQ(end.Header("Cookie"), "session=1");
}

TEST(Client, HTTPSTrustsOnlyTheConfiguredCertificate) {
  testsupport::TempDir dir;
  const auto cert = testsupport::MakeSelfSignedCert(dir.Path());
  LoopbackServer srv("127.0.0.1", cert.cert_file, cert.key_file);
  srv.Http().Get("/secure",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("tls ok", "text/plain"); });
  srv.Start();

  // With default options no CA file names the test certificate, and as a self-signed one it has no
  // issuer that the system's store could vouch for.
  Client system_trust;
  auto refused = system_trust.Do(Get(srv.URL("/secure")));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("certificate"), std::string::npos) << refused.error().message();

  Client trusting(Options{.ca_file = cert.cert_file});
  // The certificate has to match the host name as well as be trusted, so both forms of the address
  // are tried.
  for (const std::string& url : {srv.URL("/secure"), srv.LocalhostURL("/secure")}) {
    auto ok = trusting.Do(Get(url));
    ASSERT_TRUE(ok.ok()) << ok.error().message();
    EXPECT_EQ(ok->body, "tls ok");
  }
}

}  // namespace
}  // namespace gorvik::httpclient
