/*
 * Checks the base library through exact expected results: formatting, error wrapping, Result, and
 * the Unicode and parsing helpers. Tables of cases pair an input or finished result with the
 * wanted text. Many inputs are non-ASCII or deliberately invalid UTF-8, since the helpers must
 * keep, replace or escape such bytes in a defined way.
 */
#include <gtest/gtest.h>

#include "shared/base/ascii.h"
#include "shared/base/format.h"
#include "shared/base/result.h"
#include "shared/base/strings.h"

namespace gorvik {
namespace {

// Must have static storage, because errors keep its address as their identity.
constexpr Sentinel kTestSentinel{"test sentinel"};

TEST(Format, Verbs) {
  const std::vector<std::string> ids = {"dsda-doom", "gzdoom"};
  // Each got is formatted while the table is built. Among the cases, 2.25 with one decimal is an
  // exact tie and rounds to the even digit, 2.2, and "é" is two bytes but one column, so width 4
  // adds three spaces.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Sprintf("%s=%d %t", "a", 42, true), "a=42 true"},
      {Sprintf("%q", "say \"hi\"\\\n\x01"), "\"say \\\"hi\\\"\\\\\\n\\x01\""},
      {Sprintf("%q", "Straße"), "\"Straße\""},
      {Sprintf("%v", ids), "[dsda-doom gzdoom]"},
      {Sprintf("%q", ids), "[\"dsda-doom\" \"gzdoom\"]"},
      {Sprintf("%v %v %v %v", 1.5, 10.0, 1e6, 0.0001), "1.5 10 1e+06 0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%.1f|%.2f", 2.25, 1.0), "2.2|1.00"},
      {Sprintf("%-*s|", 5, "ab"), "ab   |"},
      {Sprintf("%-4s|%4s|%03d", "é", "x", 7), "é   |   x|007"},
      {Sprintf("%x", std::string_view("\x01\xff", 2)), "01ff"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%d"), "%!d(MISSING)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Error, WrapKeepsIdentityAndText) {
  Error base = Error::Of(kTestSentinel);
  // The inner error is a temporary, but it lives until the outer Errorf returns, and the wrapped
  // cause shares its node.
  Error wrapped = Errorf("outer %s: %w", "x", Errorf("inner: %w", base));
  EXPECT_EQ(wrapped.message(), "outer x: inner: test sentinel");
  EXPECT_TRUE(wrapped.Is(kTestSentinel));
  // %v copies only the text, so the identity is lost; %w is what links the cause.
  EXPECT_FALSE(Errorf("no wrap %v", base).Is(kTestSentinel));
  EXPECT_TRUE(Error().ok());
  Result<int> r = Error::New("boom");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "boom");
  Result<int> v = 3;
  EXPECT_EQ(*v, 3);
  EXPECT_TRUE(v.error().ok());
}

TEST(Strings, UnicodeCase) {
  EXPECT_EQ(strs::ToLowerUnicode("ÄÖ Straße W"), "äö straße w");
  EXPECT_EQ(strs::ToUpperUnicode("doom2 ö"), "DOOM2 Ö");
  // Joined from pieces because in "\xffB" the B would be read as another hex digit. The split
  // literals in the tests below exist for the same reason.
  const std::string invalid = std::string("A") + char(0xff) + "B";
  EXPECT_EQ(strs::ToLowerUnicode(invalid), std::string("a") + char(0xff) + "b");  // invalid bytes kept
}

TEST(Strings, ToASCIIWritesLettersAsTheirNearestASCII) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {.in = "Pr\xc3\xbc"
             "fung Level",
       .want = "Prufung Level"},
      {.in = "Gr\xc3\xb6\xc3\x9f"
             "e",
       .want = "Grosse"},
      {.in = "\xc3\x86gir \xc3\x98l \xc3\xbe"
             "orn",
       .want = "AEgir Ol thorn"},
      {.in = "u\xcc\x88"
             "ber",
       .want = "uber"},  // a decomposed u with its diaeresis apart
      {.in = "\xef\xac\x81"
             "nal",
       .want = "final"},
      {.in = "\xd0\x94\xd1\x83\xd0\xbc", .want = "\xd0\x94\xd1\x83\xd0\xbc"},  // Cyrillic stays
      {.in = "bad\xff", .want = "bad\xff"},
  };
  for (const Case& c : cases) EXPECT_EQ(strs::ToASCII(c.in), c.want) << c.in;
}

TEST(Strings, ToValidUTF8ReplacesOnlyInvalidBytes) {
  EXPECT_EQ(strs::ToValidUTF8("doom2.wad", "_"), "doom2.wad");
  EXPECT_EQ(strs::ToValidUTF8("Stra\xc3\x9f"
                              "e",
                              "_"),
            "Stra\xc3\x9f"
            "e");
  // 0xC3 starts a two-byte sequence, but '.' cannot continue it, so only the lead byte is replaced
  // and the dot stays.
  EXPECT_EQ(strs::ToValidUTF8("d\xffom\xc3.wad", "_"), "d_om_.wad");
  // These three bytes would decode to U+D800; each one is replaced separately.
  EXPECT_EQ(strs::ToValidUTF8("\xed\xa0\x80", "?"), "???");  // an encoded surrogate is not UTF-8
}

TEST(Strings, ReplaceControlsKeepsPrintableAndUTF8) {
  EXPECT_EQ(strs::ReplaceControls("doom2 \xc3\xa4.wad"), "doom2 \xc3\xa4.wad");
  // Only the escape byte itself becomes '?'; the printable "[2J" after it remains.
  EXPECT_EQ(strs::ReplaceControls("a\x1b[2Jb\x7f\n"), "a?[2Jb??");
}

TEST(Strings, FoldAndParse) {
  // Folding ß gives "ss", so texts of different lengths can be equal.
  EXPECT_TRUE(strs::EqualFold("Straße", "STRASSE"));
  EXPECT_TRUE(strs::EqualFold("DOOM2", "doom2"));
  EXPECT_FALSE(strs::EqualFold("doom", "doom2"));
  long long v = 0;
  EXPECT_TRUE(strs::ParseInt("-12", &v));
  EXPECT_EQ(v, -12);
  EXPECT_FALSE(strs::ParseInt("1x", &v));
  // Twenty nines exceed the range of long long, so parsing must fail rather than wrap.
  EXPECT_FALSE(strs::ParseInt("99999999999999999999", &v));
  // Split keeps the empty piece between two separators, while Fields treats a run of whitespace as
  // one gap.
  EXPECT_EQ(strs::Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(strs::Fields("  a \t b\n"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace gorvik
