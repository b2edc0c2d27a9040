/*
 * Checks the comparison and the report apart from each other. Diff gets small maps and is judged
 * on the whole Entry list, while Format gets hand-made entries and is judged on its exact text or
 * on how often it calls a sink. Nothing here passes Diff's result on to Format, so a failure
 * points at one of the two.
 */
#include "client/internal/configdiff/configdiff.h"

#include <gtest/gtest.h>

#include <sstream>

namespace gorvik::configdiff {
namespace {

TEST(Diff, ReportsEveryKindSortedByKey) {
  const Settings before = {{"b", "1"}, {"a", "true"}, {"gone", "x"}, {"same", "v"}};
  const Settings after = {{"c", "new"}, {"b", "0"}, {"a", "True"}, {"same", "v"}};
  // Kinds are interleaved because the order is by key alone, and "same" is absent. "true" against
  // "True" is a change, as this overload compares exact text.
  const std::vector<Entry> want = {
      {"a", "true", "True", Kind::kChanged},
      {"b", "1", "0", Kind::kChanged},
      {"c", "", "new", Kind::kAdded},
      {"gone", "x", "", Kind::kRemoved},
  };
  EXPECT_EQ(Diff(before, after), want);
  EXPECT_TRUE(Diff(before, before).empty());
}

TEST(Kind, TextForms) {
  EXPECT_EQ(String(Kind::kChanged), "changed");
  EXPECT_EQ(String(Kind::kAdded), "added");
  EXPECT_EQ(String(Kind::kRemoved), "removed");
  EXPECT_EQ(String(static_cast<Kind>(7)), "?");
}

TEST(Format, AlignsKeysToTheLongestInBytes) {
  std::ostringstream out;
  // The width is 10, from "sfx_volume", so "fov" gets 7 spaces of padding plus the 2 that separate
  // columns. The entry of kind 9 yields no line and no error.
  ASSERT_TRUE(Format(out, {{"fov", "90", "110", Kind::kChanged},
                           {"sfx_volume", "", "5", Kind::kAdded},
                           {"zz", "7", "", Kind::kRemoved},
                           {"odd", "1", "2", static_cast<Kind>(9)}})
                  .ok());
  EXPECT_EQ(out.str(),
            "  fov         90 \u2192 110\n"
            "  + sfx_volume  5\n"
            "  - zz          7\n");
}

TEST(Format, WidthInBytesPaddingInCharacters) {
  // "é" is two bytes but one character: the width is 2 and it gets one space.
  std::ostringstream out;
  ASSERT_TRUE(Format(out, {{"\u00e9", "1", "2", Kind::kChanged}, {"ab", "3", "4", Kind::kChanged}}).ok());
  EXPECT_EQ(out.str(), "  \u00e9   1 \u2192 2\n  ab  3 \u2192 4\n");
}

TEST(Format, EmptyListWritesNothingAndFirstWriteErrorStops) {
  int calls = 0;
  auto sink = [&](std::string_view) -> Error {
    ++calls;
    return Error::New("disk full");
  };
  EXPECT_TRUE(Format(sink, {}).ok());
  EXPECT_EQ(calls, 0);
  Error err = Format(sink, {{"a", "1", "2", Kind::kChanged}, {"b", "1", "2", Kind::kChanged}});
  EXPECT_EQ(err.message(), "disk full");
  // One call for two entries shows that the second is not attempted after the error.
  EXPECT_EQ(calls, 1);

  std::ostringstream bad;
  bad.setstate(std::ios::badbit);
  EXPECT_FALSE(Format(bad, {{"a", "1", "2", Kind::kChanged}}).ok());
}

}  // namespace
}  // namespace gorvik::configdiff
