/*
 * Checks how a record's version is found, how a chain of steps carries a record forward, and how a
 * file's bytes are kept once before a migration. Chain tests need no file system: their records
 * note in `trail` which steps ran. Backup tests use an in-memory file system and compare its
 * contents afterwards.
 */
#include "client/internal/migrate/migrate.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

#include "tests/support/hostpath.h"
namespace gorvik::migrate {
namespace {

// Used for inputs and expected paths alike, so both have the same form on the host.
std::string P(std::string_view posix) { return testsupport::HostPath(posix); }

// Has neither a SchemaVersion() method nor a `schema` member, so SchemaOf falls through to
// `schema_version`.
struct Rec {
  long long schema_version = 0;
  std::string trail;  // which steps ran
};

struct OwnVersion {
  long long schema_version = 7;  // ignored: the method wins
  long long SchemaVersion() const { return 3; }
};
// The two values differ, so a changed order of preference would give 9 instead of 5.
struct BothFields {
  long long schema = 5;
  long long schema_version = 9;
};
struct NoVersion {
  int x = 1;
};

TEST(SchemaOf, PrefersMethodThenSchemaThenSchemaVersion) {
  EXPECT_EQ(SchemaOf(OwnVersion{}), 3);
  EXPECT_EQ(SchemaOf(BothFields{}), 5);
  EXPECT_EQ(SchemaOf(Rec{4, ""}), 4);
  EXPECT_EQ(SchemaOf(NoVersion{}), 0);
}

// Two steps are enough to reach version 3: 0 goes to 1, and 1 goes straight to 3, so no step from
// 2 is looked up.
Chain<Rec> ThreeSteps() {
  Chain<Rec> c(3);
  c.Add(0, [](Rec& r) {
    r.schema_version = 1;
    r.trail += "a";
    return Error();
  });
  c.Add(1, [](Rec& r) {
    r.schema_version = 3;  // a step may skip versions
    r.trail += "b";
    return Error();
  });
  return c;
}

TEST(Chain, RunsStepsFromTheRecordsVersion) {
  const auto c = ThreeSteps();
  EXPECT_EQ(c.Current(), 3);
  struct Case {
    long long from;
    std::string trail;
    bool changed;
  };
  // Starting at 3, Apply returns before its loop, so the trail stays empty and `changed` is false.
  for (const Case& tc : {Case{0, "ab", true}, Case{1, "b", true}, Case{3, "", false}}) {
    auto r = c.Apply(Rec{tc.from, ""});
    ASSERT_TRUE(r.ok()) << tc.from << ": " << r.error().message();
    EXPECT_EQ(r->record.schema_version, 3) << tc.from;
    EXPECT_EQ(r->record.trail, tc.trail) << tc.from;
    EXPECT_EQ(r->changed, tc.changed) << tc.from;
  }
}

TEST(Chain, Failures) {
  Chain<Rec> c(4);
  c.Add(0, [](Rec&) { return Error::New("boom"); });
  c.Add(1, [](Rec& r) {
    r.schema_version = 1;  // stuck
    return Error();
  });
  c.Add(2, [](Rec& r) {
    r.schema_version = 4;
    return Error();
  });
  struct Case {
    long long from;
    std::string msg;
  };
  // From 1 the step leaves the version at 1, and 1 <= 1 is refused; without that check the loop
  // would repeat the step forever. From 3 and -1 the lookup finds no step. From 5 the record is
  // above 4 and is refused before any lookup.
  for (const Case& tc : {
           Case{0, "migrate 0->1: boom"},
           Case{1, "migrate: step from 1 did not advance version"},
           Case{3, "migrate: no step from version 3"},
           Case{-1, "migrate: no step from version -1"},
           Case{5, "file schema version is newer than this Gorvik build: got 5, supported up to 4"},
       }) {
    auto r = c.Apply(Rec{tc.from, ""});
    ASSERT_FALSE(r.ok()) << tc.from;
    EXPECT_EQ(r.error().message(), tc.msg);
    EXPECT_EQ(r.error().Is(kErrFutureVersion), tc.from == 5) << tc.from;
  }
}

TEST(WriteBackup, WritesOnceAndNeverOverwrites) {
  sys::MemFS fs;
  auto first = WriteBackup(fs, P("/d/state.json"), "old bytes", 1);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->path, P("/d/state.json.bak.1"));
  EXPECT_TRUE(first->written);
  EXPECT_EQ(fs.ModeOf(P("/d/state.json.bak.1")), 0644u);

  // The same old version gives the same backup name, so the second call finds the file and
  // succeeds with `written` false.
  auto second = WriteBackup(fs, P("/d/state.json"), "newer bytes", 1);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->path, P("/d/state.json.bak.1"));
  EXPECT_FALSE(second->written);
  // Comparing the whole file map also shows that no temporary file remains and that state.json
  // itself is not created.
  EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{P("/d/state.json.bak.1"), "old bytes"}}));
}

TEST(WriteBackup, Failures) {
  struct Case {
    std::string op, path, msg;
  };
  // The failures follow the order of work: look up the backup name, make the directory, write,
  // rename. The last two share a text because both happen inside the atomic write. The planted
  // stat error is not a not-exist error, so it ends the call.
  for (const Case& tc : {
           Case{"stat", P("/d/s.json.bak.0"), "migrate.WriteBackup: stat " + P("/d/s.json.bak.0") + ": injected"},
           Case{"mkdir", P("/d"), "migrate.WriteBackup: mkdir " + P("/d") + ": injected"},
           Case{"write", "", "migrate.WriteBackup: write " + P("/d/s.json.bak.0") + ": injected"},
           Case{"rename", "", "migrate.WriteBackup: write " + P("/d/s.json.bak.0") + ": injected"},
       }) {
    // A new file system for each case keeps one planted failure from reaching the next.
    sys::MemFS fs;
    fs.FailOn(tc.op, tc.path, Error::New("injected"));
    auto r = WriteBackup(fs, P("/d/s.json"), "bytes", 0);
    ASSERT_FALSE(r.ok()) << tc.op;
    EXPECT_EQ(r.error().message(), tc.msg);
    // Nothing half-written stays behind to pass for a backup later.
    EXPECT_FALSE(fs.Exists(P("/d/s.json.bak.0"))) << tc.op;
  }
}

}  // namespace
}  // namespace gorvik::migrate
