/*
 * Runs the provider against a fake catalog server, a real HTTP client and a temporary directory,
 * and checks which source each answer came from. Fixture owns these parts and collects the log
 * lines, which is how the tests see why a source was passed over. Expected lists are compared
 * through Names, which also marks the items that are not installable.
 */
#include "client/internal/recommended/recommended.h"

#include <gtest/gtest.h>

#include "client/internal/httpclient/client.h"
#include "tests/support/fake_catalog.h"
#include "tests/support/tempdir.h"

namespace gorvik::recommended {
namespace {

std::vector<std::string> Names(const std::vector<wadmeta::WAD>& wads) {
  std::vector<std::string> out;
  for (const auto& w : wads) out.push_back(w.entry.name + (w.installable ? "" : " (discovery-only)"));
  return out;
}

// Two items are meant to survive. "Bad Name" fails on its name, and "sneaky" on the escape
// character in its title, which the raw string leaves for the JSON decoder to produce.
const char kServerList[] = R"({"wads": [
  {"name": "alpha", "title": "Alpha", "iwad": "DOOM2", "engine": "gzdoom", "install": "https://files.example/a.zip",
   "sha256": "0000000000000000000000000000000000000000000000000000000000000000", "installable": true,
   "updated_at": "2026-01-01T00:00:00Z"},
  {"name": "beta", "title": "Beta", "iwad": "DOOM2", "engine": "dsda-doom", "install": "idgames://levels/doom2/b.zip",
   "installable": false},
  {"name": "Bad Name", "title": "x", "iwad": "DOOM2", "engine": "dsda-doom", "installable": false},
  {"name": "sneaky", "title": "Sneaky\u001b[2J", "iwad": "DOOM2", "engine": "dsda-doom", "installable": false}
]})";

// The provider borrows http and fs as raw pointers and its log callback captures this, so the
// fixture must outlive every provider it makes and must not be moved.
struct Fixture {
  testsupport::FakeCatalog server;
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> http = httpclient::New();
  std::vector<std::string> logged;
  Provider NewProvider() {
    Provider p;
    p.catalog_url = server.URL("/api/v1/wads");
    p.http = http.get();
    p.fs = fs.get();
    // The cache subdirectory does not exist yet, so saving also exercises its creation.
    p.cache_path = dir.Join("cache/recommended.json");
    p.log = [this](const std::string& line) { logged.push_back(line); };
    return p;
  }
};

TEST(Catalog, TheBuiltInTenAreValid) {
  auto c = Catalog();
  ASSERT_TRUE(c.ok()) << c.error().message();
  std::vector<std::string> got;
  for (const auto& e : *c) got.push_back(e.name);
  // Order counts here: the list is shown as it is written in the built-in text.
  EXPECT_EQ(got, (std::vector<std::string>{"going-down", "going-down-turbo", "eviternity", "eviternity-ii", "overboard",
                                           "sunlust", "ancient-aliens", "valiant", "scythe", "btsx-e1"}));
  for (const auto& e : *c) {
    EXPECT_EQ(e.iwad, "DOOM2");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(e.install.rfind("idgames://", 0), 0u);
    EXPECT_FALSE(e.author.empty() || e.year.empty() || e.blurb.empty()) << e.name;
  }
}

TEST(Entries, ServerThenCacheKeepingDiscoveryOnlyAsSent) {
  Fixture f;
  f.server.SetWADsBody(kServerList);
  f.server.Start();
  Provider p = f.NewProvider();
  auto got = p.Entries(sys::Context());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->source, "server");
  EXPECT_EQ(Names(got->wads), (std::vector<std::string>{"alpha", "beta (discovery-only)"}));
  EXPECT_EQ(f.logged.size(), 2u);  // the two invalid items, skipped

  // The server's answer is now invalid: the cache answers, unchanged.
  f.server.SetWADsBody(R"({"wads": [{"name": "x y", "title": "t"}]})");
  // The only item is invalid, so Decode reports an error and the earlier cache file is left as it
  // was.
  got = p.Entries(sys::Context());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->source, "cache");
  EXPECT_EQ(Names(got->wads), (std::vector<std::string>{"alpha", "beta (discovery-only)"}));
  // The server failure is the last line logged, because reading a good cache logs nothing.
  EXPECT_EQ(f.logged.back().rfind("recommended: server catalog unavailable: recommended: no valid entries", 0), 0u)
      << f.logged.back();
}

TEST(Entries, FallsBackToTheBuiltInListWithoutServerOrCache) {
  struct Case {
    const char* what;
    void (*setup)(Fixture&, Provider&);
  };
  // Each case makes Fetch fail at another point: the status check, the timeout (200 ms against a
  // delay of 1500), the empty address and the HTTPS check. The lambdas capture nothing, so they
  // convert to plain function pointers.
  const Case cases[] = {
      {"server error", [](Fixture& f, Provider&) { f.server.SetFixed("/api/v1/wads", 502, "<html>bad gateway"); }},
      {"slow server",
       [](Fixture& f, Provider& p) {
         f.server.SetDelay(std::chrono::milliseconds(1500));
         p.timeout = std::chrono::milliseconds(200);
       }},
      {"no server configured", [](Fixture&, Provider& p) { p.catalog_url.clear(); }},
      {"plain http elsewhere", [](Fixture&, Provider& p) { p.catalog_url = "http://gorvik.invalid/api/v1/wads"; }},
  };
  for (const Case& c : cases) {
    // A new fixture for each case means an empty directory, so no cache can answer in place of the
    // built-in list.
    Fixture f;
    f.server.Start();
    Provider p = f.NewProvider();
    c.setup(f, p);
    auto got = p.Entries(sys::Context());
    ASSERT_TRUE(got.ok()) << c.what;
    EXPECT_EQ(got->source, "embedded") << c.what;
    ASSERT_EQ(got->wads.size(), 10u) << c.what;
    for (const auto& w : got->wads) EXPECT_TRUE(w.installable);
    if (std::string(c.what) == "no server configured") {
      // Without an address the running server must not be contacted at all.
      EXPECT_TRUE(f.server.Requests().empty());
    }
  }
}

// An entry's sha256 is only as good as the address that sent it: every hop
// keeps the https rule (plain http only to this machine).
TEST(Entries, EveryRedirectKeepsTheHTTPSRule) {
  Fixture f;
  testsupport::FakeCatalog elsewhere("127.0.0.2");  // plain http, not this machine's name
  elsewhere.SetWADsBody(kServerList);
  elsewhere.Start();
  f.server.SetRedirect("/api/v1/wads", elsewhere.URL("/api/v1/wads"), 301);
  f.server.SetFile("/v2/wads.json", kServerList);
  f.server.Start();
  Provider p = f.NewProvider();
  auto got = p.Entries(sys::Context());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->source, "embedded");
  // The redirect target is checked before it is followed, so the second server sees no request.
  EXPECT_TRUE(elsewhere.Requests().empty());
  EXPECT_NE(f.logged.at(0).find("refusing non-HTTPS url"), std::string::npos) << f.logged.at(0);

  // This redirect stays on the fixture's own server, where plain http is allowed, so the list is
  // accepted. It shows that redirects as such are not refused.
  f.server.SetRedirect("/api/v1/wads", f.server.URL("/v2/wads.json"), 301);
  got = p.Entries(sys::Context());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->source, "server");
  EXPECT_EQ(Names(got->wads), (std::vector<std::string>{"alpha", "beta (discovery-only)"}));
}

}  // namespace
}  // namespace gorvik::recommended
