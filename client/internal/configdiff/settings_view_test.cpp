#include "client/internal/configdiff/settings_view.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "client/internal/configdiff/configdiff.h"

namespace gorvik::configdiff {
namespace {

TEST(SettingsView, LaterValueWinsAndKeepsItsPlace) {
  SettingsView v;
  EXPECT_EQ(v.Find("a"), nullptr);
  v.Set("a", "1");
  v.Set("b", "2");
  v.Set("a", "3");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v.at(0), SettingsView::Item("a", "3"));
  EXPECT_EQ(v.at(1), SettingsView::Item("b", "2"));
  ASSERT_NE(v.Find("a"), nullptr);
  EXPECT_EQ(*v.Find("a"), "3");
  EXPECT_EQ(v.Find("c"), nullptr);
  EXPECT_EQ(v.Find(""), nullptr);
}

// The view-based diff agrees with the map-based one on random snapshots in
// different orders, with duplicates and growth of the index.
TEST(SettingsView, DiffAgreesWithMaps) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> store;  // owns the text the views point into
    store.reserve(4000);
    auto text = [&](std::string s) -> std::string_view { return store.emplace_back(std::move(s)); };
    SettingsView bv, av;
    Settings bm, am;
    for (int i = 0; i < 1000; ++i) {
      const std::string key = "k" + std::to_string(rng() % 700);
      const std::string value = std::to_string(rng() % 3);
      if (rng() % 4 != 0) {
        bv.Set(text(key), text(value));
        bm[key] = value;
      }
      if (rng() % 4 != 0) {
        av.Set(text(key), text(value + (rng() % 5 == 0 ? "x" : "")));
        am[key] = std::string(*av.Find(key));
      }
    }
    if (round == 0) bv.Reserve(5000);
    EXPECT_EQ(Diff(bv, av), Diff(bm, am)) << "round " << round;
  }
}

}  // namespace
}  // namespace gorvik::configdiff
