/*
 * Checks the rules a catalog entry must pass and the three forms entries travel in: the TOML
 * catalog, the JSON of one entry and the JSON list of WADs. Tests start from the valid entry that
 * Good() builds or from short literal text, then look at the decoded value or the error. Messages
 * in the table of cases are compared word for word, so rewording one in the library means changing
 * it here too.
 */
#include "shared/wadmeta/wadmeta.h"

#include <gtest/gtest.h>

namespace gorvik::wadmeta {
namespace {

// Must pass Validate as it stands, since the refused cases break it from here and many expect the
// name going-down in the message. The idgames install needs no sha256, which is left empty, and
// the one link is there for cases that write to links[0].
Entry Good() {
  return Entry{.name = "going-down",
               .title = "Going Down",
               .author = "Cyriak",
               .year = "2014",
               .iwad = "DOOM2",
               .engine = "dsda-doom",
               .install = "idgames://levels/doom2/Ports/megawads/gd.zip",
               .blurb = "A tower, one floor at a time.",
               .links = {{.type = "doomwiki", .url = "https://doomwiki.org/wiki/Going_Down"}}};
}

// A valid entry gives an empty message, so one string comparison covers both acceptance and the
// exact reason for a refusal.
std::string ValidateMsg(const Entry& e) { return Validate(e).message(); }

TEST(Validate, AcceptsAndRefuses) {
  struct Case {
    const char* what;
    void (*mutate)(Entry&);
    const char* want;  // "" = valid
  };
  // Only one message comes back per entry, so a refused row should break a single rule. Several
  // limits are tried on both sides: 4000 characters of description pass and 4001 fail, 8 links
  // pass and 9 fail, a label of 60 passes and one of 61 fails.
  const Case cases[] = {
      {"good", [](Entry&) {}, ""},
      {"digits and inner hyphens", [](Entry& e) { e.name = "btsx-e1"; }, ""},
      {"capital", [](Entry& e) { e.name = "Going"; }, "wadmeta: entry name \"Going\" must be a lower-kebab slug"},
      {"leading hyphen", [](Entry& e) { e.name = "-x"; }, "wadmeta: entry name \"-x\" must be a lower-kebab slug"},
      {"underscore", [](Entry& e) { e.name = "a_b"; }, "wadmeta: entry name \"a_b\" must be a lower-kebab slug"},
      {"no title", [](Entry& e) { e.title.clear(); }, "wadmeta: entry \"going-down\" missing title or iwad"},
      {"engine", [](Entry& e) { e.engine = "zdoom"; }, "wadmeta: entry \"going-down\" has unknown engine \"zdoom\""},
      {"upper-case sha", [](Entry& e) { e.sha256 = std::string(64, 'A'); },
       "wadmeta: entry \"going-down\" sha256 must be 64 lowercase hex chars"},
      {"description 4000", [](Entry& e) { e.description = std::string(4000, 'x'); }, ""},
      {"description 4001", [](Entry& e) { e.description = std::string(4001, 'x'); },
       "wadmeta: entry \"going-down\" description too long (max 4000)"},
      {"description lines", [](Entry& e) { e.description = "one\n\ttwo"; }, ""},
      {"title too long", [](Entry& e) { e.title = std::string(kMaxTitleLen + 1, 't'); },
       "wadmeta: entry \"going-down\" title too long (max 120)"},
      {"blurb too long", [](Entry& e) { e.blurb = std::string(kMaxBlurbLen + 1, 'b'); },
       "wadmeta: entry \"going-down\" blurb too long (max 300)"},
      {"escape in title", [](Entry& e) { e.title = "Going\x1b[2JDown"; },
       "wadmeta: entry \"going-down\" title contains a control character or invalid UTF-8"},
      {"line feed in blurb", [](Entry& e) { e.blurb = "a\nb"; },
       "wadmeta: entry \"going-down\" blurb contains a control character or invalid UTF-8"},
      {"DEL in author", [](Entry& e) { e.author = "a\x7f"; },
       "wadmeta: entry \"going-down\" author contains a control character or invalid UTF-8"},
      {"C1 in author", [](Entry& e) { e.author = "a\xc2\x9b"; },
       "wadmeta: entry \"going-down\" author contains a control character or invalid UTF-8"},
      {"bidi override in title",
       [](Entry& e) {
         // Split in two because a hex escape takes in every hex digit that follows: in one literal
         // the first e of exe would join \xae and make a value too large for a char. The three
         // bytes are U+202E, which turns the text after it right to left.
         e.title =
             "abc\xe2\x80\xae"
             "exe.wad";
       },
       "wadmeta: entry \"going-down\" title contains a control character or invalid UTF-8"},
      {"invalid UTF-8", [](Entry& e) { e.title = "\xff"; },
       "wadmeta: entry \"going-down\" title contains a control character or invalid UTF-8"},
      {"unicode text", [](Entry& e) { e.author = "Jürgen — «Ⅸ» 🙂"; }, ""},
      {"setting ok",
       [](Entry& e) {
         e.settings = {{"pistol-start", "required"}};
       },
       ""},
      {"setting value",
       [](Entry& e) {
         e.settings = {{"jumping", "yes"}};
       },
       "entry \"going-down\": wadmeta: setting \"jumping\" has no value \"yes\""},
      {"setting id",
       [](Entry& e) {
         e.settings = {{"gravity", "low"}};
       },
       "entry \"going-down\": wadmeta: unknown setting \"gravity\""},
      {"8 links", [](Entry& e) { e.links.assign(8, e.links[0]); }, ""},
      {"9 links", [](Entry& e) { e.links.assign(9, e.links[0]); },
       "wadmeta: entry \"going-down\" has too many links (max 8)"},
      {"link type", [](Entry& e) { e.links[0].type = "youtube"; },
       "wadmeta: entry \"going-down\" has unknown link type \"youtube\""},
      {"http link", [](Entry& e) { e.links[0].url = "http://doomwiki.org/"; },
       "wadmeta: entry \"going-down\" link url \"http://doomwiki.org/\" must be an absolute https URL"},
      {"link without host", [](Entry& e) { e.links[0].url = "https:///path"; },
       "wadmeta: entry \"going-down\" link url \"https:///path\" must be an absolute https URL"},
      {"blank other label", [](Entry& e) { e.links[0] = {.type = "other", .url = "https://x.org", .label = "  "}; },
       "wadmeta: entry \"going-down\" link type=other requires a label"},
      {"label 60", [](Entry& e) { e.links[0].label = std::string(60, 'l'); }, ""},
      {"label 61", [](Entry& e) { e.links[0].label = std::string(61, 'l'); },
       "wadmeta: entry \"going-down\" link label too long (max 60)"},
      {"ftp install", [](Entry& e) { e.install = "ftp://x/y.zip"; },
       "wadmeta: entry \"going-down\" install \"ftp://x/y.zip\" must be idgames:// or https://"},
      {"https install without sha", [](Entry& e) { e.install = "https://x.org/y.zip"; },
       "wadmeta: entry \"going-down\" has an https install and requires sha256 (host is not immutable)"},
      {"https install with sha",
       [](Entry& e) {
         // Both fields change, as the row above shows that an https install alone is refused; 64
         // letters a meet the length and lowercase hex rule.
         e.install = "https://x.org/y.zip";
         e.sha256 = std::string(64, 'a');
       },
       ""},
      {"idgames traversal", [](Entry& e) { e.install = "idgames://../../../etc/passwd"; },
       "wadmeta: entry \"going-down\" install \"idgames://../../../etc/passwd\" must name an archive file below the "
       "idgames root"},
      {"idgames inner traversal", [](Entry& e) { e.install = "idgames://levels/../../x.zip"; },
       "wadmeta: entry \"going-down\" install \"idgames://levels/../../x.zip\" must name an archive file below the "
       "idgames root"},
      {"idgames root itself", [](Entry& e) { e.install = "idgames://"; },
       "wadmeta: entry \"going-down\" install \"idgames://\" must name an archive file below the idgames root"},
      {"idgames absolute", [](Entry& e) { e.install = "idgames:///etc/x.zip"; },
       "wadmeta: entry \"going-down\" install \"idgames:///etc/x.zip\" must name an archive file below the "
       "idgames root"},
      {"idgames plain path", [](Entry& e) { e.install = "idgames://levels/doom2/Ports/megawads/btsx_e1+fix.zip"; }, ""},
  };
  for (const Case& c : cases) {
    // A fresh entry for each row, so that no change carries over to the next.
    Entry e = Good();
    c.mutate(e);
    EXPECT_EQ(ValidateMsg(e), c.want) << c.what;
  }
}

// An entry whose install is still empty passes ValidateMetadata and fails Validate, so passing the
// first says nothing about the install address.
TEST(Validate, MetadataLeavesInstallAlone) {
  Entry e = Good();
  e.install = "";
  EXPECT_TRUE(ValidateMetadata(e).ok());
  EXPECT_FALSE(Validate(e).ok());
}

TEST(ValidateAll, RefusesDuplicateNames) {
  EXPECT_EQ(ValidateAll({Good(), Good()}).message(), "wadmeta: duplicate entry name \"going-down\"");
}

TEST(TOML, RoundTripsAndValidates) {
  Entry full = Good();
  full.description = "Line one.\nLine \"two\".";
  full.settings = {{"jumping", "not-allowed"}, {"difficulty", "partial"}};
  full.source = "curated";
  full.links.push_back({.type = "other", .url = "https://example.org/a?b=c", .label = "Trailer"});
  Entry second = Good();
  second.name = "sunlust";
  // An entry without links or settings after one that has both shows that nested values stay with
  // their own entry.
  second.links.clear();
  auto parsed = ParseTOML(EncodeTOML({full, second}));
  ASSERT_TRUE(parsed.ok()) << parsed.error().message() << "\n" << EncodeTOML({full, second});
  EXPECT_EQ(*parsed, (std::vector<Entry>{full, second}));

  // Parsing validates too: this text is correct TOML, yet the entry is refused for what it lacks.
  EXPECT_EQ(ParseTOML("[[entry]]\nname = \"x\"\n").error().message(), "wadmeta: entry \"x\" missing title or iwad");
  // The second closing bracket is missing. Only the start is compared, as rfind from position 0
  // can match nowhere else; the rest is the parser's own text.
  EXPECT_EQ(ParseTOML("[[entry]\n").error().message().rfind("wadmeta: parse catalog: ", 0), 0u);
  EXPECT_TRUE(ParseTOML("# nothing yet\n")->empty());
}

TEST(JSON, WADsResponseKeepsInstallableAndDropsSubmitter) {
  WAD w{.entry = Good(), .installable = false, .updated_at = "2026-01-02T03:04:05Z", .submitted_by = "alice"};
  const std::string body = EncodeWADsResponse({w});
  EXPECT_EQ(body.find("alice"), std::string::npos);
  EXPECT_NE(body.find("\"installable\":false"), std::string::npos);
  auto items = DecodeWADsResponse(body);
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 1u);
  ASSERT_TRUE((*items)[0].ok());
  // The encoder dropped this field, so it is cleared before all the others are compared.
  w.submitted_by.clear();
  EXPECT_EQ((*items)[0].value(), w);
}

TEST(JSON, DecodeReportsBadItemsInTheirSlot) {
  // The first item has a number for its title; the second has no title and an unknown field, and
  // still decodes, so decoding an item does not apply the rules of Validate.
  auto items = DecodeWADsResponse(
      R"({"wads":[{"name":"a","title":1},{"name":"b","installable":true,"future_field":[1]}],"next":null})");
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].error().message(), "title: want a string");
  ASSERT_TRUE((*items)[1].ok());
  EXPECT_TRUE((*items)[1]->installable);
  // Text that is not JSON, or a wads that is not a list, fails the whole response, while a missing
  // wads counts as an empty list.
  EXPECT_FALSE(DecodeWADsResponse("<html>").ok());
  EXPECT_FALSE(DecodeWADsResponse(R"({"wads":{}})").ok());
  EXPECT_TRUE(DecodeWADsResponse("{}")->empty());
}

TEST(JSON, EntryRoundTripsAndInvalidUTF8NeverThrows) {
  Entry e = Good();
  e.settings = {{"freelook", "allowed"}};
  auto back = DecodeEntry(EncodeEntry(e));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, e);
  // Byte 0xff never occurs in UTF-8. The encoder must still give JSON that can be read back;
  // whether the title comes back the same is left open.
  e.title = "bad \xff byte";
  EXPECT_TRUE(DecodeEntry(EncodeEntry(e)).ok());
}

}  // namespace
}  // namespace gorvik::wadmeta
