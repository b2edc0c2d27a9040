/*
 * Runs the crosshair rule over one table and compares each decision whole, so a wrong write,
 * enabled or style fails the row.
 */
#include "client/internal/engines/common/crosshair.h"

#include <gtest/gtest.h>

namespace gorvik::engines::common {
namespace {

TEST(ResolveCrosshair, Table) {
  struct Case {
    std::string word;
    std::optional<bool> freelook;
    CrosshairDecision want;
  };
  // Rows with a word often set freelook the other way to show it is ignored: "3" with false still
  // gives style 3. "00" is not the off word "0", so it stays on.
  const Case cases[] = {
      {"", std::nullopt, {false, false, 0}}, {"  ", std::nullopt, {false, false, 0}},
      {"", true, {true, true, 0}},           {"", false, {true, false, 0}},
      {" OFF ", true, {true, false, 0}},     {"none", std::nullopt, {true, false, 0}},
      {"No", true, {true, false, 0}},        {"FALSE", true, {true, false, 0}},
      {"0", true, {true, false, 0}},         {"3", false, {true, true, 3}},
      {"dot", false, {true, true, 0}},       {"-2", std::nullopt, {true, true, 0}},
      {"00", std::nullopt, {true, true, 0}}, {"99999999999999999999", std::nullopt, {true, true, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveCrosshair(c.word, c.freelook), c.want) << "word " << c.word;
}

}  // namespace
}  // namespace gorvik::engines::common
