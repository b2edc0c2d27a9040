#include <gtest/gtest.h>

#include "client/internal/play/doomwiki/doomwiki.h"
#include "tests/support/nohttp.h"

namespace gorvik::doomwiki {
namespace {

using Params = std::vector<std::string>;

TEST(Wikitext, WADInfoboxIsTheFirstWadTemplateWithEverythingNestedInIt) {
  const struct {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"{{Wad\n| title = Scythe\n}}\nScythe is a megawad.", "Wad\n| title = Scythe\n"},
      {"{{WAD}}", "WAD"},
      {"{{\n  wad\n|x=1}}", "\n  wad\n|x=1"},
      {"{{Infobox}} text {{ wad | link = {{dwforums|1}} | iwad = [[Doom II|Doom 2]] }} {{wad|second}}",
       " wad | link = {{dwforums|1}} | iwad = [[Doom II|Doom 2]] "},
      {"{{wadx|title=Not one}} {{wad_box}} {{wad2}}", std::nullopt},  // no word boundary after "wad"
      {"{{wadx}} then {{wad|a}}", "wad|a"},
      {"wad {{ not wad }}", std::nullopt},
      {"{{wad|a={{x|y}}", std::nullopt},  // never closed
      {"{wad}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WadInfobox(c.text), c.want) << c.text;
}

TEST(Wikitext, ParametersSplitOnlyAtTheTopLevel) {
  const struct {
    const char* body;
    Params want;
  } cases[] = {
      {"wad|title=A|link={{dwforums|1}}|iwad=[[Doom II|Doom 2]]",
       {"title=A", "link={{dwforums|1}}", "iwad=[[Doom II|Doom 2]]"}},
      {"wad\n| a = 1 \n| b", {" a = 1 \n", " b"}},
      {"wad", {}},
      {"wad||", {"", ""}},
      {"wad|a=]]x|b=}}{{c|d}}", {"a=]]x", "b=}}{{c|d}}"}},  // a stray closing pair never goes below the top
      {"wad|a={{b|{{c|d}}|e}}|f", {"a={{b|{{c|d}}|e}}", "f"}},
  };
  for (const auto& c : cases) EXPECT_EQ(InfoboxParams(c.body), c.want) << c.body;
}

TEST(Wikitext, ParameterByNameIgnoringCaseAndSpaces) {
  const Params params = {"title = A", "  LINK  =  https://x.org/a \n", "link=second", "novalue", "url=a=b"};
  EXPECT_EQ(InfoboxParam(params, "link"), "https://x.org/a");
  EXPECT_EQ(InfoboxParam(params, "Title"), "A");
  EXPECT_EQ(InfoboxParam(params, "url"), "a=b");
  EXPECT_EQ(InfoboxParam(params, "novalue"), std::nullopt);
  EXPECT_EQ(InfoboxParam(params, "author"), std::nullopt);
}

TEST(Wikitext, ForumThreadTemplate) {
  const struct {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"{{dwforums|12345}}", "12345"},          {"see {{ DWForums | 42 }} and more", "42"},
      {"{{dwforums|abc}} {{dwforums|7}}", "7"}, {"{{dwforums|}}", std::nullopt},
      {"{{dwforums|12}", std::nullopt},         {"dwforums|12}}", std::nullopt},
      {"{{xdwforums|12}}", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DwforumsThread(c.text), c.want) << c.text;
}

// Long runs of what the patterns skip stay cheap and need no deep stack.
TEST(Wikitext, HostileTextIsScannedWithoutTrouble) {
  const std::string spaces(2 << 20, ' ');
  EXPECT_EQ(WadInfobox("{{" + spaces + "wadx"), std::nullopt);
  EXPECT_EQ(WadInfobox("{{" + spaces + "wad}}"), spaces + "wad");
  EXPECT_EQ(DwforumsThread("{{dwforums|" + spaces + "1" + spaces), std::nullopt);
  EXPECT_EQ(InfoboxParams("wad|" + std::string(1 << 20, '{')).size(), 1u);
}

class Links : public ::testing::Test {
 protected:
  sys::NoHTTP net;
  Client client{net, {.site = "https://wiki.example", .forums = "https://forum.example", .user_agent = "ua"}};
};

TEST_F(Links, ForumTemplatesAndWebAddressesOnly) {
  const struct {
    const char* raw;
    std::optional<Link> want;
  } cases[] = {
      {"{{dwforums|12345}}", Link{"https://forum.example/vb/thread/12345", "Doomworld forums thread"}},
      {"  https://example.com:8080/scythe.zip Download here",
       Link{"https://example.com:8080/scythe.zip", "example.com:8080"}},
      {"http://files.example/a.zip", Link{"http://files.example/a.zip", "files.example"}},
      {"[https://example.com/x Scythe]", std::nullopt},
      {"[[Scythe]]", std::nullopt},
      {"plain words", std::nullopt},
      {"   ", std::nullopt},
      {"https:///no-host", std::nullopt},
      {"https://", std::nullopt},
      {"https://exa\x01mple.com/", std::nullopt},
      {"https://example.com:99999/", std::nullopt},
      {"ftp://example.com/a.zip", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(client.ResolveLink(c.raw), c.want) << c.raw;
}

TEST_F(Links, PageAddressesEscapeTheTitleAsOneSegment) {
  EXPECT_EQ(client.PageURL("Going Down"), "https://wiki.example/wiki/Going_Down");
  EXPECT_EQ(client.PageURL("AC/DC"), "https://wiki.example/wiki/AC%2FDC");
  EXPECT_EQ(client.PageURL("What? 100%"), "https://wiki.example/wiki/What%3F_100%25");
}

TEST(UserAgent, NamesTheProgramAndTheWiki) {
  EXPECT_EQ(UserAgent("gorvik/1.2.0", "https://doomwiki.org"), "gorvik/1.2.0 (+https://doomwiki.org)");
}

TEST(Logins, AreUsedForRequestsButNeverShown) {
  sys::NoHTTP net;
  Client c(net, {.site = "https://me:s3cret@wiki.example", .forums = "https://me:s3cret@forum.example"});
  EXPECT_EQ(c.PageURL("Scythe"), "https://wiki.example/wiki/Scythe");
  EXPECT_EQ(c.ResolveLink("{{dwforums|1}}")->url, "https://forum.example/vb/thread/1");
  EXPECT_EQ(UserAgent("gorvik/1.2.0", "https://me:s3cret@wiki.example"), "gorvik/1.2.0 (+https://wiki.example)");
}

}  // namespace
}  // namespace gorvik::doomwiki
