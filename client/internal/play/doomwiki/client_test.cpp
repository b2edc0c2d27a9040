// The client against a loopback stand-in for the wiki's MediaWiki API,
// through the real HTTP client.
#include <gtest/gtest.h>

#include <chrono>

#include "client/internal/httpclient/client.h"
#include "client/internal/play/doomwiki/doomwiki.h"
#include "tests/support/fake_doomwiki.h"

namespace gorvik::doomwiki {
namespace {

using testsupport::FakeDoomWiki;

constexpr char kScythe[] =
    "{{Wad\n"
    "| title = Scythe\n"
    "| iwad = [[Doom II|Doom 2]]\n"
    "| link = {{dwforums|12345}}\n"
    "}}\n"
    "'''Scythe''' is a megawad by [[Erik Alm]].\n"
    "== Levels ==\n"
    "{{wad|link=https://late.example/}}\n";

class WikiClient : public ::testing::Test {
 protected:
  WikiClient() {
    wiki.Add({"Scythe 2", "{{wad|link=https://example.org/scythe2.zip Download}}\nThe sequel to Scythe."});
    wiki.Add({"Scythe", kScythe});
    wiki.Add({"Going Down", "{{wad\n|link=[https://example.org/gd.zip Going Down]\n}}"});
    wiki.Add({"Doom II", "'''Doom II''' is the sequel to Doom. Scythe runs on it."});
    wiki.Add({"Later Box", "No infobox here.\n== Notes ==\n{{wad|link=https://example.org/}}"});
    wiki.Start();
  }

  Client NewClient(std::chrono::milliseconds budget = kLookupBudget) {
    return Client(http, {.site = wiki.Site(),
                         .forums = "https://forum.example",
                         .user_agent = "gorvik/1.0 (+https://doomwiki.org)",
                         .budget = budget});
  }

  FakeDoomWiki wiki;
  std::unique_ptr<sys::HTTPClient> http_owner = httpclient::New();
  sys::HTTPClient& http = *http_owner;
};

TEST_F(WikiClient, SuggestsTheExactTitleWithItsForumThread) {
  auto s = NewClient().Lookup(sys::Context(), "scythe");
  ASSERT_TRUE(s.ok()) << s.error().message();
  ASSERT_TRUE(*s);
  EXPECT_EQ((*s)->query, "scythe");
  EXPECT_EQ((*s)->page_title, "Scythe");
  EXPECT_EQ((*s)->page_url, wiki.Site() + "/wiki/Scythe");
  EXPECT_EQ((*s)->link_url, "https://forum.example/vb/thread/12345");
  EXPECT_EQ((*s)->link_label, "Doomworld forums thread");

  const auto reqs = wiki.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/w/api.php");
  EXPECT_EQ(reqs[0].query, "action=query&format=json&list=search&srlimit=10&srsearch=scythe");
  EXPECT_EQ(reqs[1].query, "action=parse&format=json&page=Scythe&prop=wikitext&section=0");
  EXPECT_EQ(reqs[1].Header("User-Agent"), "gorvik/1.0 (+https://doomwiki.org)");
}

TEST_F(WikiClient, FirstResultWhenNoTitleMatchesAndNothingForOtherPages) {
  auto s = NewClient().Lookup(sys::Context(), "sequel");  // "Scythe 2", then "Doom II"
  ASSERT_TRUE(s.ok() && *s) << s.error().message();
  EXPECT_EQ((*s)->page_url, wiki.Site() + "/wiki/Scythe_2");
  EXPECT_EQ((*s)->link_url, "https://example.org/scythe2.zip");
  EXPECT_EQ((*s)->link_label, "example.org");

  // A bracketed link: the page without a link.
  s = NewClient().Lookup(sys::Context(), "going down");
  ASSERT_TRUE(s.ok() && *s) << s.error().message();
  EXPECT_EQ((*s)->page_url, wiki.Site() + "/wiki/Going_Down");
  EXPECT_EQ((*s)->link_url, "");
  EXPECT_EQ((*s)->link_label, "");

  // No results; a page that is not about a WAD; an infobox only past the lead section.
  for (const char* name : {"nothing at all", "Doom II", "Later Box"}) {
    s = NewClient().Lookup(sys::Context(), name);
    ASSERT_TRUE(s.ok()) << name << ": " << s.error().message();
    EXPECT_FALSE(*s) << name;
  }
}

TEST_F(WikiClient, PrintedTextsCarryNoControlCharacters) {
  wiki.Add({"Evil\x1b[2J Wad",
            "{{wad|link=https://evil.example/a\xC2\x9B"
            "31m.zip}}"});
  wiki.Add({"Bell", "{{wad|link=https://bell.example/\x07.zip}}"});
  auto s = NewClient().Lookup(sys::Context(), "Evil");
  ASSERT_TRUE(s.ok() && *s) << s.error().message();
  EXPECT_EQ((*s)->page_title, "Evil[2J Wad");
  EXPECT_EQ((*s)->page_url, wiki.Site() + "/wiki/Evil%1B%5B2J_Wad");
  EXPECT_EQ((*s)->link_url, "https://evil.example/a31m.zip");
  EXPECT_EQ((*s)->link_label, "evil.example");

  s = NewClient().Lookup(sys::Context(), "Bell");  // an address with a control character is no link
  ASSERT_TRUE(s.ok() && *s) << s.error().message();
  EXPECT_EQ((*s)->link_url, "");
}

TEST_F(WikiClient, EveryFailureIsAnErrorAndNoSuggestion) {
  const struct {
    FakeDoomWiki::Mode mode;
    const char* want;
  } cases[] = {
      {FakeDoomWiki::Mode::kUnavailable, "doomwiki: 503 Service Unavailable"},
      {FakeDoomWiki::Mode::kChallenge, "doomwiki: 403 Forbidden"},
      {FakeDoomWiki::Mode::kHTML, "doomwiki: decode answer: not a JSON object"},
  };
  for (const auto& c : cases) {
    wiki.SetMode(c.mode);
    auto s = NewClient().Lookup(sys::Context(), "scythe");
    ASSERT_FALSE(s.ok()) << c.want;
    EXPECT_EQ(s.error().message(), c.want);
  }

  wiki.SetMode(FakeDoomWiki::Mode::kOversize);
  auto s = NewClient().Lookup(sys::Context(), "scythe");
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Is(sys::kErrBodyTooLarge)) << s.error().message();

  wiki.SetMode(FakeDoomWiki::Mode::kNormal);
  s = NewClient().Lookup(sys::Context(), "no such page");
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(*s);
  // A search result whose page is gone: MediaWiki's error answer.
  auto text = NewClient().Wikitext(sys::Context(), "No Such Page");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "doomwiki: missingtitle: The page you specified doesn't exist.");
}

TEST_F(WikiClient, ASlowWikiIsGivenUpOnceTheBudgetIsSpent) {
  wiki.SetMode(FakeDoomWiki::Mode::kSlow);
  wiki.SetSlowDelay(std::chrono::seconds(30));
  const auto start = std::chrono::steady_clock::now();
  auto s = NewClient(std::chrono::milliseconds(300)).Lookup(sys::Context(), "scythe");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Is(errs::kDeadlineExceeded)) << s.error().message();
  EXPECT_LT(took, std::chrono::seconds(10));  // nowhere near the wiki's 30 s
}

TEST_F(WikiClient, NothingListeningIsAnError) {
  Client c = NewClient();
  wiki.Stop();
  auto s = c.Lookup(sys::Context(), "scythe");
  EXPECT_FALSE(s.ok());
}

}  // namespace
}  // namespace gorvik::doomwiki
