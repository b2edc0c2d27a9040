/*
 * Pins the exact texts and the order of the profile checks. The first tests feed single sections
 * to their own check, covering allowed values, range ends and the form of each message. The later
 * ones start from the built-in profile, which must itself pass, spoil a copy and run the
 * whole-profile check on it. Because full messages are compared, rewording an error or changing
 * the order in which conflicts are listed fails here.
 */
#include "client/internal/profiles/validate.h"

#include <cmath>

#include <gtest/gtest.h>

#include "client/internal/profiles/resolve.h"

namespace gorvik::profiles {
namespace {

TEST(ValidateKeys, ReportsEveryConflictInOneStableError) {
  struct Case {
    std::map<std::string, std::string> keys;
    const char* want;  // "" = passes
  };
  // In the five-action case, E and e fold together, as do Q and q, giving a, c, y under "e" and b,
  // z under "q"; keys and actions both come out sorted. The Ä case shows that folding reaches
  // beyond ASCII, and the last one that a quote mark inside a key is escaped.
  const Case cases[] = {
      {{}, ""},
      {{{"fire", "mouse1"}, {"use", "space"}}, ""},
      {{{"a", ""}, {"b", " "}, {"c", ""}}, ""},  // unbound actions never conflict
      {{{"weapon_3", "q"}, {"zoom", " Q "}}, "profile key conflicts: \"q\" bound to weapon_3, zoom"},
      {{{"z", "q"}, {"y", "e"}, {"b", "Q"}, {"a", "E"}, {"c", "e"}},
       "profile key conflicts: \"e\" bound to a, c, y; \"q\" bound to b, z"},
      {{{"x", "Ä"}, {"y", "ä"}}, "profile key conflicts: \"ä\" bound to x, y"},
      {{{"x", "a\"b"}, {"y", "A\"B"}}, "profile key conflicts: \"a\\\"b\" bound to x, y"},
  };
  // A passing check returns an Error whose message is empty, so one comparison covers both
  // outcomes.
  for (const Case& c : cases) EXPECT_EQ(ValidateKeys(c.keys).message(), c.want);
}

TEST(Validate, ValueRules) {
  Gameplay g;
  for (const char* ok : {"", "default", "nothing", "reload"}) {
    g.death_use_action = ok;
    EXPECT_TRUE(ValidateGameplay(g).ok()) << ok;
  }
  // Right word, wrong letter case: the choices are matched exactly.
  g.death_use_action = "Reload";
  EXPECT_EQ(ValidateGameplay(g).message(),
            "profile gameplay.death_use_action: invalid value \"Reload\" (want \"default\", \"nothing\", \"reload\")");

  HUD h;
  for (const char* ok : {"", "smart", "always", "off"}) {
    h.stat_totals = ok;
    EXPECT_TRUE(ValidateHUD(h).ok()) << ok;
  }
  h.stat_totals = "never";
  EXPECT_EQ(ValidateHUD(h).message(),
            "profile hud.stat_totals: invalid value \"never\" (want \"smart\", \"always\", \"off\")");

  Rewind r;
  // A default-built Rewind has no interval set, and unset passes.
  EXPECT_TRUE(ValidateRewind(r).ok());
  // Both ends of the range are themselves allowed.
  for (long long ok : {1, 600}) {
    r.interval_seconds = ok;
    EXPECT_TRUE(ValidateRewind(r).ok()) << ok;
  }
  // One step beyond each end, plus a negative number to show that the sign is kept in the message.
  for (long long bad : {601, 0, -5}) {
    r.interval_seconds = bad;
    EXPECT_EQ(ValidateRewind(r).message(),
              "profile rewind.interval_seconds: " + std::to_string(bad) + " out of range (want 1–600)");
  }

  Audio a;
  EXPECT_TRUE(ValidateAudio(a).ok());
  for (double ok : {0.0, 0.5, 1.0}) {
    a.quiet_plasma = ok;
    EXPECT_TRUE(ValidateAudio(a).ok()) << ok;
  }
  // NaN is included because it compares false with everything; a check written as "below 0 or
  // above 1" would let it through.
  const std::pair<double, const char*> bad[] = {{1.5, "1.5"}, {-0.25, "-0.25"}, {std::nan(""), "NaN"}};
  for (const auto& [v, text] : bad) {
    a.quiet_plasma = v;
    EXPECT_EQ(ValidateAudio(a).message(),
              std::string("profile audio.quiet_plasma: ") + text + " out of range (want 0.0–1.0)");
  }
}

// The whole-profile check runs every section's rules: one bad field per
// section, each on an otherwise valid profile.
TEST(Validate, EverySectionIsChecked) {
  auto builtin = Builtin();
  ASSERT_TRUE(builtin.ok());
  // The lambdas capture nothing, so they convert to the plain function pointer held in spoil.
  const struct {
    const char* section;
    void (*spoil)(Profile&);
    const char* msg;
  } cases[] = {
      {"keys", [](Profile& p) { p.keys["fire"] = "w"; }, "profile key conflicts: \"w\" bound to fire, move_forward"},
      {"gameplay", [](Profile& p) { p.gameplay.death_use_action = "respawn"; },
       "profile gameplay.death_use_action: invalid value \"respawn\" (want \"default\", \"nothing\", \"reload\")"},
      {"hud", [](Profile& p) { p.hud.stat_totals = "never"; },
       "profile hud.stat_totals: invalid value \"never\" (want \"smart\", \"always\", \"off\")"},
      {"rewind", [](Profile& p) { p.rewind.interval_seconds = 0; },
       "profile rewind.interval_seconds: 0 out of range (want 1–600)"},
      {"audio", [](Profile& p) { p.audio.quiet_plasma = 1.5; },
       "profile audio.quiet_plasma: 1.5 out of range (want 0.0–1.0)"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next; otherwise the earliest
    // failing section would hide the later ones.
    Profile p = *builtin;
    // Shows that the copy is valid beforehand, so the error that follows must come from spoil.
    ASSERT_TRUE(Validate(p).ok());
    c.spoil(p);
    EXPECT_EQ(Validate(p).message(), c.msg) << c.section;
  }
}

TEST(Validate, KeysComeFirstAndTheBuiltinBindingsTakePart) {
  auto builtin = Builtin();
  ASSERT_TRUE(builtin.ok());
  Profile p = *builtin;
  EXPECT_TRUE(Validate(p).ok());
  // "W" folds to "w", which the built-in profile already binds to move_forward, so a single
  // changed binding can clash with a default.
  p.keys["fire"] = "W";
  p.hud.stat_totals = "bogus";
  // Two sections are bad at this point, but only the key conflict is returned.
  EXPECT_EQ(Validate(p).message(), "profile key conflicts: \"w\" bound to fire, move_forward");
  // Putting the default binding back clears the conflict and lets the HUD error, present all
  // along, come through.
  p.keys["fire"] = "mouse1";
  EXPECT_EQ(Validate(p).message(),
            "profile hud.stat_totals: invalid value \"bogus\" (want \"smart\", \"always\", \"off\")");
}

}  // namespace
}  // namespace gorvik::profiles
