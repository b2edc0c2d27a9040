/*
 * Runs tables of cases through Compare and Match. The ordering table is checked in both
 * directions, the constraint table expects a clean yes or no, and the last table expects exact
 * error messages. A new rule for versions or constraints is covered by adding a row.
 */
#include "shared/version/version.h"

#include <gtest/gtest.h>

namespace gorvik::version {
namespace {

TEST(Compare, Ordering) {
  struct Case {
    const char* a;
    const char* b;
    // Sign expected for Compare(a, b); the swapped call must give its negation.
    int want;
  };
  const Case cases[] = {
      {"1.10", "1.9", 1},
      {"1.0", "1.0.0", -1},  // the missing identifier sorts before 0
      {"0.2.0", "0.2.0-rc.1", 1},
      {"v1.2.3", "1.2.3", 0},  // a leading v is no part of the version
      {"V1.2.3", "v1.2.3", 0},
      {"v9.0.0", "v10.0.0", -1},  // numbers, not text, once they reach two digits
      {"v10.0.0", "v10.1.0-rc1", -1},
      {"v10.1.0-rc1", "v10.1.0", -1},
      {"v10.1.0-rc.2", "v10.1.0-rc.10", -1},
      {"v2.0.0", "v10.0.0", -1},
      {"v10.0.0", "9.9.9", 1},
      {"1.0.0+build.9", "1.0.0+build.10", 0},  // build metadata takes no part
      {"1.0.0-rc.1+b", "1.0.0", -1},
      {"vanilla", "v1", 1},  // a v before a letter stays: text after digits
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-beta", -1},
      {"1.0.0-1", "1.0.0-alpha", -1},  // numeric before text
      {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"0.29.3", "0.29.3-dev-2026-07-28", 1},
      {"4.14.2", "4.14.2", 0},
      {"01.2", "1.2", 0},  // numbers compare as numbers
      {"1.2-", "1.2", 0},  // an empty prerelease is none
      {"", "", 0},
      {"", "0", -1},
      {"99999999999999999999", "1", 1},  // numbers of any length
      {"100000000000000000000", "99999999999999999999", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments catches a rule that treats its two sides unevenly, such as handling a
    // missing identifier on one side only.
    EXPECT_EQ(Compare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(Match, Constraints) {
  struct Case {
    const char* constraint;
    const char* name;
    const char* version;
    bool want;
  };
  // Equality follows Compare, so "== 4.10.0" refuses "4.10", whose third identifier is missing.
  // "4.10-dev" satisfies "< 4.10" because a prerelease sorts before its core.
  const Case cases[] = {
      {"*", "gzdoom", "4.1", true},
      {"  *  ", "dsda-doom", "", true},
      {"dsda-doom", "dsda-doom", "0.1", true},
      {"dsda-doom", "gzdoom", "0.1", false},
      {"dsda-doom", "DSDA-Doom", "0.1", false},
      {"dsda-doom >= 0.27", "dsda-doom", "0.27", true},
      {"dsda-doom>=0.27", "dsda-doom", "0.26.2", false},
      {"dsda-doom >= 0.27", "gzdoom", "9.0", false},
      {"gzdoom <= 4.10", "gzdoom", "4.9", true},
      {"gzdoom == 4.10.0", "gzdoom", "4.10.0", true},
      {"gzdoom == 4.10.0", "gzdoom", "4.10", false},
      {"gzdoom > 4.10", "gzdoom", "4.10.1", true},
      {"gzdoom < 4.10", "gzdoom", "4.10-dev", true},
      {"gzdoom < 4.10", "gzdoom", "4.10", false},
  };
  for (const Case& c : cases) {
    auto r = Match(c.constraint, c.name, c.version);
    // The assertion stops the test on an error, since *r below needs a value.
    ASSERT_TRUE(r.ok()) << c.constraint << ": " << r.error().message();
    EXPECT_EQ(*r, c.want) << c.constraint << " / " << c.name << " " << c.version;
  }
}

TEST(Match, Malformed) {
  // Each pair holds a constraint and its full message. The first row shows that the message quotes
  // the trimmed text; the second that a single "=" is no operator and yet does not pass as a bare
  // name.
  const std::pair<const char*, const char*> cases[] = {
      {" >= 1.0 ", "version: unrecognised constraint syntax \">= 1.0\""},
      {"=gzdoom", "version: unrecognised constraint syntax \"=gzdoom\""},
      {"gzdoom >=", "version: constraint \"gzdoom >=\" missing version"},
      {"gzdoom >= 4.1 <5", "version: malformed constraint \"gzdoom >= 4.1 <5\""},
  };
  for (const auto& [constraint, want] : cases) {
    // The engine name matches the one in the constraints, so each error comes from the syntax and
    // not from a differing name.
    auto r = Match(constraint, "gzdoom", "4.1");
    ASSERT_FALSE(r.ok()) << constraint;
    EXPECT_EQ(r.error().message(), want);
  }
}

}  // namespace
}  // namespace gorvik::version
