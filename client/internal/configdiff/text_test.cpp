/*
 * Exercises line splitting, value equality and escaping directly, then in combination: Format
 * prints a value that holds a line feed, and Diff takes SameValue as its test of equality. The
 * expected results are literal text, so a change of spelling in an escape shows up here.
 */
#include "client/internal/configdiff/text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "client/internal/configdiff/configdiff.h"

namespace gorvik::configdiff {
namespace {

// Copies every line, so the result does not depend on data staying alive. The callback returns
// true throughout, so reading runs to the end.
std::vector<std::string> Lines(std::string_view data) {
  std::vector<std::string> out;
  EachLine(data, [&](std::string_view l) {
    out.emplace_back(l);
    return true;
  });
  return out;
}

TEST(EachLine, ReadsEveryLineEndingPlayersFilesHave) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a 1\nb 2\n"), (V{"a 1", "b 2"}));
  EXPECT_EQ(Lines("a 1\r\nb 2\r\n"), (V{"a 1", "b 2"}));
  EXPECT_EQ(Lines("# note\ra 1\rb 2"), (V{"# note", "a 1", "b 2"}));  // classic Mac endings
  EXPECT_EQ(Lines("\xEF\xBB\xBF"
                  "a 1\n"),
            (V{"a 1"}));
  // An empty line in the middle is reported, whereas a line ending at the very end of the data
  // adds no empty line after it.
  EXPECT_EQ(Lines("a\n\nb"), (V{"a", "", "b"}));
  const std::string huge(3 << 20, 'x');
  EXPECT_EQ(Lines("a 1\n" + huge + "\nb 2\n"), (V{"a 1", huge, "b 2"}));
}

TEST(SameValue, NumbersCompareAsTheEngineHoldsThem) {
  // The zero rule matters for "010", which is 8 or 10, but not for hex, which is read as such
  // under both. "1" and "1.0" meet as floats because one side is not an integer. "1e999" overflows
  // to infinity and is refused as a number, as is "inf".
  const struct {
    const char *a, *b;
    LeadingZero zero;
    bool same;
  } cases[] = {
      {"0xf7", "247", LeadingZero::kOctal, true},
      {"0XF7", "247", LeadingZero::kDecimal, true},
      {"010", "8", LeadingZero::kOctal, true},
      {"010", "10", LeadingZero::kDecimal, true},
      {"0.6", "0.6000000238418579", LeadingZero::kDecimal, true},
      {"0.600", "0.5999999046325684", LeadingZero::kDecimal, false},  // a different float
      {"4.2000003", "4.200000286102295", LeadingZero::kDecimal, true},
      {"4.2", "4.200000286102295", LeadingZero::kDecimal, false},  // one float apart
      {"1", "1.0", LeadingZero::kDecimal, true},
      {"\"1920x1080\"", "1920x1080", LeadingZero::kOctal, true},
      {"1", "2", LeadingZero::kOctal, false},
      {"0.5", "0.51", LeadingZero::kDecimal, false},
      {"true", "True", LeadingZero::kDecimal, false},
      {"-1", "0", LeadingZero::kOctal, false},
      {" 1", "1", LeadingZero::kOctal, false},
      {"nan", "nan", LeadingZero::kDecimal, true},  // the same text
      {"inf", "1e999", LeadingZero::kDecimal, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameValue(c.a, c.b, c.zero), c.same) << c.a << " vs " << c.b;
}

TEST(Printable, EscapesWhatCouldBreakOrFakeALine) {
  EXPECT_EQ(Printable("plain ü"), "plain ü");
  // Only the escape byte itself is rewritten; the "[2J" after it is ordinary text and stays.
  EXPECT_EQ(Printable("a\nb\x1b[2Jc\td"), "a\\x0ab\\x1b[2Jc\\x09d");
  EXPECT_EQ(Printable("caf\xe9"), "caf\\xe9");  // Latin-1
  EXPECT_EQ(Printable("\xc2\x9b"), "\\u009b");  // a C1 control
  EXPECT_EQ(Printable("a\\x0a"), "a\\\\x0a");   // an escape already in the text stays readable

  std::ostringstream out;
  // The text after the line feed is shaped like a report line of its own, yet must stay inside the
  // one line for "k".
  ASSERT_TRUE(Format(out, {{"k", "1\n  fake  0 \u2192 1", "2", Kind::kChanged}}).ok());
  EXPECT_EQ(out.str(), "  k  1\\x0a  fake  0 \u2192 1 \u2192 2\n");
}

TEST(Diff, SameValuesAreNoChange) {
  // 0xf7 is 15 * 16 + 7 = 247, and both spellings of m_sens round to the same 32-bit float, which
  // leaves fov as the one real change. Compared as exact text, all three differ.
  const Settings before = {{"mapcolor_back", "0xf7"}, {"m_sens", "0.6"}, {"fov", "90"}};
  const Settings after = {{"mapcolor_back", "247"}, {"m_sens", "0.6000000238418579"}, {"fov", "110"}};
  const auto same = [](std::string_view a, std::string_view b) { return SameValue(a, b, LeadingZero::kOctal); };
  EXPECT_EQ(Diff(before, after, same), (std::vector<Entry>{{"fov", "90", "110", Kind::kChanged}}));
  EXPECT_EQ(Diff(before, after).size(), 3u);
}

}  // namespace
}  // namespace gorvik::configdiff
