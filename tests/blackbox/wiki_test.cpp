// Doom Wiki suggestions through the binary: when the idgames stand-in finds
// nothing, "play" and "wad fetch" ask a loopback stand-in for the wiki and
// print its page before the no-match error; a wiki that is down, slow or
// behind a bot challenge adds nothing and delays nothing for long.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/blackbox/gorvik_env.h"
#include "tests/support/fake_doomwiki.h"
#include "tests/support/fake_idgames.h"

namespace gorvik::blackbox {
namespace {

using testsupport::FakeDoomWiki;

struct WikiWorld {
  testsupport::FakeIdgames idg;
  FakeDoomWiki wiki;
  Sandbox sb;

  WikiWorld() {
    wiki.Add({"Scythe 2", "{{wad\n| link = https://example.org/scythe2.zip Download\n}}"});
    wiki.Add({"Scythe", "{{Wad\n| title = Scythe\n| link = {{dwforums|12345}}\n}}\n'''Scythe''' is a megawad."});
    wiki.Add({"Doom II", "Doom II is a game by id Software."});
    wiki.Add({"Nohost", "{{wad|link=https:///scythe.zip}}\nNohost is a WAD with a broken link."});
    idg.Start();
    wiki.Start();
    sb.env["GORVIK_IDGAMES_API"] = idg.APIURL();
    sb.env["GORVIK_IDGAMES_MIRRORS"] = idg.Mirrors().back();
    sb.env["GORVIK_DOOMWIKI"] = wiki.Site();
    sb.env["GORVIK_DOOMWORLD"] = "https://forum.example";
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args) {
    auto r = sb.Run(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    return r;
  }
};

TEST(WikiSuggestion, PrintedBeforeTheNoMatchErrorOnPlayAndFetch) {
  WikiWorld w;
  const std::string scythe =
      "\"scythe\" isn't in the idgames archive, but it's documented on the Doom Wiki:\n"
      "  Wiki page:  " +
      w.wiki.Site() +
      "/wiki/Scythe\n"
      "  Doomworld forums thread:  https://forum.example/vb/thread/12345\n"
      "Open the link, find the download URL, then re-run with that URL.\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"play", "scythe", "-y"},
                                               {"wad", "fetch", "scythe", "-y"},
                                               {"play", "idgames://levels/doom2/s-u/scythe.zip", "-y"}}) {
    auto r = w.Run(args);
    EXPECT_EQ(r.out, scythe) << args[1];
    EXPECT_EQ(r.err, "gorvik: no matches for \"" + args[args.size() - 2] + "\"\n") << args[1];
  }
  const auto seen = w.wiki.Requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().query, "action=parse&format=json&page=Scythe&prop=wikitext&section=0");
  EXPECT_EQ(seen.back().Header("User-Agent").rfind("gorvik/", 0), 0u) << seen.back().Header("User-Agent");
  EXPECT_NE(seen.back().Header("User-Agent").find(" (+" + w.wiki.Site() + ")"), std::string::npos);

  // A link that is not an address with a host is left out; the page is still shown.
  auto r = w.Run({"play", "nohost", "-y"});
  EXPECT_EQ(r.out, "\"nohost\" isn't in the idgames archive, but it's documented on the Doom Wiki:\n  Wiki page:  " +
                       w.wiki.Site() +
                       "/wiki/Nohost\nOpen the link, find the download URL, then re-run with that URL.\n");

  // No page, or a page that is not about a WAD: only the error.
  for (const std::string name : {"Doom II", "nothing like it"}) {
    r = w.Run({"play", name, "-y"});
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "gorvik: no matches for \"" + name + "\"\n");
  }
}

TEST(WikiSuggestion, ADownSlowOrChallengingWikiAddsNothing) {
  WikiWorld w;
  w.wiki.SetSlowDelay(std::chrono::seconds(60));
  const struct {
    FakeDoomWiki::Mode mode;
    const char* command;
  } cases[] = {
      {FakeDoomWiki::Mode::kUnavailable, "play"}, {FakeDoomWiki::Mode::kChallenge, "play"},
      {FakeDoomWiki::Mode::kHTML, "play"},        {FakeDoomWiki::Mode::kOversize, "play"},
      {FakeDoomWiki::Mode::kSlow, "play"},        {FakeDoomWiki::Mode::kSlow, "fetch"},
  };
  for (const auto& c : cases) {
    w.wiki.SetMode(c.mode);
    const auto start = std::chrono::steady_clock::now();
    auto r = std::string(c.command) == "play" ? w.Run({"play", "scythe", "-y"}) : w.Run({"wad", "fetch", "scythe"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.out, "") << c.command << " " << static_cast<int>(c.mode);
    EXPECT_EQ(r.err, "gorvik: no matches for \"scythe\"\n") << c.command << " " << static_cast<int>(c.mode);
    // The lookup's budget is a few seconds, far below the wiki's minute.
    EXPECT_LT(took, std::chrono::seconds(10)) << c.command << " " << static_cast<int>(c.mode);
  }
}

// A malformed wiki address is told where the wiki would be asked, and the
// no-match error stays the command's error.
TEST(WikiSuggestion, AMalformedWikiAddressIsToldWhereTheWikiIsUsed) {
  WikiWorld w;
  w.sb.env["GORVIK_DOOMWIKI"] = "doomwiki.org";
  auto r = w.Run({"play", "scythe", "-y"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("gorvik: warning: the Doom Wiki was not asked: GORVIK_DOOMWIKI: ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\ngorvik: no matches for \"scythe\"\n")) << r.err;
  EXPECT_TRUE(w.wiki.Requests().empty());
}

}  // namespace
}  // namespace gorvik::blackbox
