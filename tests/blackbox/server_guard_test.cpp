// What the commands that talk to gorvik's server refuse to be turned to: a
// password or token sent on by a redirect to another host, a list fetched
// over plain http after a redirect, a rollback or a replayed expired
// manifest. Run as a user would, against loopback stand-ins of the server
// and of another host on a second loopback address.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/internal/selfupdate/selfupdate.h"
#include "shared/digest/digest.h"
#include "shared/manifest/manifest.h"
#include "tests/blackbox/gorvik_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_catalog.h"
#include "tests/support/signing.h"

namespace gorvik::blackbox {
namespace {

using testsupport::ArchiveBuilder;
using testsupport::ReadFileOrEmpty;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every request either stand-in of another host received, with its body.
std::string Seen(const testsupport::FakeCatalog& host) {
  std::string out;
  for (const auto& r : host.Requests()) out += r.method + " " + r.path + " " + r.body + "\n";
  return out;
}

TEST(ServerRedirects, ThePasswordAndTokenNeverReachAnotherOrigin) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  server.AddAccount("ann", "s3cret");
  server.Start();
  // Another host on a second loopback address (plain http: another origin
  // and no https), and another origin that is loopback http on this one.
  testsupport::FakeCatalog elsewhere("127.0.0.2");
  elsewhere.AddAccount("ann", "s3cret");
  elsewhere.Start();
  testsupport::FakeCatalog beside;
  beside.AddAccount("ann", "s3cret");
  beside.Start();
  ASSERT_EQ(sb.Run({"config", "set", "server_url", server.URL()}).status, 0);
  const std::string creds = sb.Config() + "/credentials.toml";

  // A redirect within the server's own origin is followed, body and all.
  server.SetRedirect("/api/v1/register", server.URL("/api/v1/login"), 307);
  auto r = sb.Run({"account", "register", "--username", "ann", "--password", "s3cret"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "logged in as ann\n");
  const std::string stored = ReadFileOrEmpty(creds);
  ASSERT_TRUE(Has(stored, "secret = \"tok-")) << stored;

  // To another origin: refused for login, register and submit, whatever the
  // redirect does with the body; the token stored before stays.
  const std::vector<std::string> submit = {"wad",      "submit", "--name",    "nice",
                                           "--title",  "Nice",   "--iwad",    "DOOM2",
                                           "--engine", "gzdoom", "--install", "idgames://levels/doom2/nice.zip"};
  for (const std::string& target : {elsewhere.URL(), beside.Server().LocalhostURL()}) {
    for (int status : {302, 303, 307, 308}) {
      server.SetRedirect("/api/v1/login", target + "/api/v1/login", status);
      server.SetRedirect("/api/v1/register", target + "/api/v1/register", status);
      server.SetRedirect("/api/v1/wads", target + "/api/v1/wads", status);
      const std::string what = target + " " + std::to_string(status);
      r = sb.Run({"account", "login", "--username", "ann", "--password", "s3cret"});
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_TRUE(Has(r.err, "refusing to follow a redirect")) << what << ": " << r.err;
      r = sb.Run({"account", "register", "--username", "ann", "--password", "s3cret"});
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_TRUE(Has(r.err, "refusing to follow a redirect")) << what << ": " << r.err;
      r = sb.Run(submit);
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_TRUE(Has(r.err, "refusing to follow a redirect")) << what << ": " << r.err;
    }
  }
  EXPECT_EQ(Seen(elsewhere), "");
  EXPECT_EQ(Seen(beside), "");
  EXPECT_EQ(ReadFileOrEmpty(creds), stored);
  EXPECT_TRUE(server.Submissions().empty());
}

TEST(ServerRedirects, TheRecommendedListKeepsHTTPSOnEveryHop) {
  Sandbox sb;
  const std::string planted = R"({"wads": [
    {"name": "planted", "title": "Planted", "iwad": "DOOM2", "engine": "dsda-doom",
     "install": "https://files.example/planted.zip", "sha256": ")" +
                              std::string(64, 'a') + R"(", "installable": true}]})";
  testsupport::FakeCatalog elsewhere("127.0.0.2");
  elsewhere.SetWADsBody(planted);
  elsewhere.Start();
  testsupport::FakeCatalog beside;
  beside.SetWADsBody(planted);
  beside.Start();
  testsupport::FakeCatalog server;
  server.SetRedirect("/api/v1/wads", elsewhere.URL("/api/v1/wads"), 301);
  server.Start();
  ASSERT_EQ(sb.Run({"config", "set", "server_url", server.URL()}).status, 0);

  auto r = sb.Run({"wad", "recommended"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "(server unreachable — showing embedded catalog)\n");
  EXPECT_FALSE(Has(r.out, "planted")) << r.out;
  EXPECT_EQ(Seen(elsewhere), "");

  // A hop that keeps the rule (plain http only to this machine) is followed.
  server.SetRedirect("/api/v1/wads", beside.Server().LocalhostURL("/api/v1/wads"), 301);
  r = sb.Run({"wad", "recommended"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Has(r.out, "planted")) << r.out;
}

const std::string kManifest = "/releases/gorvik-manifest.json";

void Publish(testsupport::FakeCatalog& server, testsupport::SigningKey& key, const std::string& version,
             const std::string& expires = "") {
  const std::string archive =
      ArchiveBuilder(ArchiveBuilder::Format::kTarGz).File("gorvik", "#!/bin/sh\necho " + version + "\n", 0755).Build();
  manifest::Manifest m;
  m.schema_version = 1;
  m.version = version;
  m.released_at = "2026-06-01";
  m.expires = expires;
  m.artifacts[selfupdate::PlatformKey()] = {.url = version + "/gorvik.tar.gz",
                                            .sha256 = digest::Sha256Hex(archive),
                                            .size = static_cast<long long>(archive.size())};
  const std::string body = manifest::Encode(m);
  server.SetFile(kManifest, body);
  server.SetFile(kManifest + ".sig", key.Sign(body));
  server.SetFile("/releases/" + version + "/gorvik.tar.gz", archive);
}

// Versions compare as numbers after the "v", prereleases before their
// release; the floor a key given for one run leaves is that key's own.
TEST(UpdateCheck, VersionsOrderAsNumbersAndOldOrExpiredManifestsAreRefused) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  testsupport::SigningKey key;
  server.Start();
  auto check = [&] {
    return sb.Run({"update", "--check", "--url", server.URL(kManifest), "--manifest-pubkey", key.PublicKeyBase64()});
  };
  for (const char* v : {"v9.0.0", "v10.0.0", "v10.1.0-rc1", "v10.1.0"}) {
    Publish(server, key, v);
    auto r = check();
    ASSERT_EQ(r.status, 0) << v << ": " << r.err;
    EXPECT_EQ(r.out, std::string("gorvik ") + v + " available (released 2026-06-01); run `gorvik update` to install\n");
  }
  for (const char* v : {"v10.1.0-rc1", "v10.0.0", "v9.0.0"}) {
    Publish(server, key, v);
    auto r = check();
    EXPECT_EQ(r.status, 1) << v;
    EXPECT_TRUE(r.err.ends_with(std::string("\ngorvik: selfupdate: rollback refused: the manifest names ") + v +
                                ", older than v10.1.0 seen before\n"))
        << r.err;
  }
  // The floor is the key's own: the built-in key's is untouched.
  const std::string st = ReadFileOrEmpty(sb.Data() + "/state.json");
  EXPECT_FALSE(Has(st, "\"newest_release_seen\":")) << st;
  EXPECT_TRUE(Has(st, "\"" + key.PublicKeyBase64() + "\": \"v10.1.0\"")) << st;
  // Another key starts from nothing.
  testsupport::SigningKey other;
  Publish(server, other, "v9.0.0");
  auto r = sb.Run({"update", "--check", "--url", server.URL(kManifest), "--manifest-pubkey", other.PublicKeyBase64()});
  EXPECT_EQ(r.status, 0) << r.err;

  // A signed manifest replayed after its expiry is refused; a current one is not.
  Publish(server, key, "v10.2.0", "2026-01-01T00:00:00Z");
  r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("\ngorvik: manifest: manifest expired at 2026-01-01T00:00:00Z\n")) << r.err;
  Publish(server, key, "v10.2.0", "2099-01-01T00:00:00Z");
  r = check();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "gorvik v10.2.0 available")) << r.out;
}

TEST(Credentials, ForgettingNothingMakesNoFileAndLoginNamesItsFlags) {
  Sandbox sb;
  auto r = sb.Run({"update", "--forget-credentials", "--url", "https://updates.example/gorvik-manifest.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Forgot stored update credentials.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(Exists(sb.Config() + "/credentials.toml"));

  ASSERT_EQ(sb.Run({"config", "set", "server_url", "https://cat.example"}).status, 0);
  r = sb.Run({"account", "login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gorvik: account: cannot ask for the username: standard input is not a terminal; run the command in a "
            "terminal, or pass --username and --password\n");
  r = sb.Run({"account", "register", "--username", "ann"});
  EXPECT_EQ(r.err,
            "gorvik: account: cannot ask for the password: standard input is not a terminal; run the command in a "
            "terminal, or pass --username and --password\n");
}

}  // namespace
}  // namespace gorvik::blackbox
