/*
 * Tests the session store, mostly on an in-memory file system with a clock that moves only when
 * told to, so that times, order and error texts can be compared exactly. The ManagerTest fixture
 * holds both along with a Manager over them; Add records sessions through the Manager, while Put
 * writes raw files it would not produce itself. Many tests load the file directly afterwards, to
 * compare what a method returned with what is on disk. The last test uses the real file system and
 * two threads to try the directory lock.
 */
#include "client/internal/sessions/manager.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/fakeclock.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::sessions {
namespace {

using namespace std::chrono;

// The clock starts at 01:32; the times expected below are counted from here.
const sys::TimePoint kT0 = sys_days{2026y / July / 28} + 1h + 32min;
const std::string kDir = testsupport::HostPath("/cfg/sessions");

// Leaves out the id, times, play count and schema version, which Record has to fill in.
Session Played(const std::string& wad, const std::string& display = "") {
  Session s;
  s.wad_name = wad;
  s.display_name = display;
  s.iwad_name = "DOOM2";
  s.engine_id = "dsda-doom";
  s.engine_version = "0.28.1";
  s.snapshot.profile.name = "default";
  s.snapshot.wad.files = {wad + ".wad"};
  s.snapshot.wad.launch.engine = "dsda-doom";
  return s;
}

class ManagerTest : public ::testing::Test {
 protected:
  sys::MemFS fs;
  sys::FakeClock clock{kT0};
  // Declared after fs and clock because it keeps references to them, and members are built in this
  // order and destroyed in reverse.
  Manager m{fs, kDir, clock};

  // Records a new session of wad, time advanced by step first.
  Session Add(const std::string& wad, minutes step = 1min, const std::string& display = "") {
    // By default each session is a minute newer than the one before; a step of zero gives equal
    // times and a negative one an older session.
    clock.Advance(step);
    auto s = m.Record("", Played(wad, display));
    // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? *s : Session{};
  }
  // Bypasses Record to place leftovers and damaged files. A failed ASSERT here ends only this
  // helper, not the test that called it.
  void Put(const std::string& name, const std::string& text) {
    ASSERT_TRUE(fs.MkdirAll(kDir, 0755).ok());
    ASSERT_TRUE(fs.WriteFile(kDir + "/" + name, text, 0644).ok());
  }
  static std::vector<std::string> IDs(const Listing& l) {
    std::vector<std::string> ids;
    for (const auto& s : l.sessions) ids.push_back(s.id);
    return ids;
  }
};

TEST_F(ManagerTest, FirstRecordCreatesDirectoryAndNamesSessionAfterWAD) {
  // Nothing has created the directory yet, so this covers the listing of a store that was never
  // used.
  auto empty = m.List();
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->sessions.empty());
  EXPECT_TRUE(m.Filter("x")->sessions.empty());

  auto s = m.Record("", Played("scythe"));
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->id, "scythe");
  EXPECT_EQ(s->display_name, "scythe");
  EXPECT_EQ(s->schema_version, 1);
  EXPECT_EQ(s->play_count, 1);
  EXPECT_EQ(s->created_at, kT0);
  EXPECT_EQ(s->last_played_at, kT0);
  EXPECT_EQ(*Load(fs, kDir + testsupport::HostSuffix("/scythe.toml")), *s);
}

TEST_F(ManagerTest, NewSessionNeedsASafeWADName) {
  EXPECT_EQ(m.Record("", Played("")).error().message(), "sessions: Record: WADName required for new session");
  EXPECT_EQ(m.Record("", Played("../x")).error().message(),
            "sessions: Record: sessions: invalid session id \"../x\": must not contain a path separator, \":\" or a "
            "control character");
  // A refused name must not even create the sessions directory, which Record does only after its
  // checks.
  EXPECT_TRUE(fs.Log().empty());
}

TEST(MintSlug, ContinuesFromTheHighestNumber) {
  struct Case {
    std::vector<std::string> files;
    std::string want;
  };
  // In the case with the largest 64-bit number, that file is ignored because one more would
  // overflow; highest stays 1, and since the base is taken the answer is 1 + 1, "scythe-2".
  // Numbers 0 and 1 are ignored as well, so with no base file the plain name is still free.
  const Case cases[] = {
      {{}, "scythe"},
      {{"scythe.toml"}, "scythe-2"},
      {{"scythe.toml", "scythe-2.toml"}, "scythe-3"},
      {{"scythe-7.toml"}, "scythe-8"},  // a gap
      {{"scythe-2.toml"}, "scythe-3"},  // the base deleted
      {{"scythe-bar.toml", "scythe-1.toml", "scythe-0.toml", "scythe-.toml"}, "scythe"},
      {{"scythe-2.toml.tmp-4", "scythe-9.txt", "scythe.toml.tmp"}, "scythe"},
      {{"scythe-9223372036854775807.toml", "scythe.toml"}, "scythe-2"},
      {{"scythe-2-5.toml", "scythe.toml"}, "scythe-2"},  // a session of the WAD "scythe-2"
  };
  for (const auto& c : cases) {
    sys::MemFS fs;
    ASSERT_TRUE(fs.MkdirAll(kDir, 0755).ok());
    // Empty files are enough, as MintSlug looks at names and never at contents.
    for (const auto& f : c.files) ASSERT_TRUE(fs.WriteFile(kDir + "/" + f, "", 0644).ok());
    EXPECT_EQ(*MintSlug(fs, kDir, "scythe"), c.want) << ::testing::PrintToString(c.files);
  }
  sys::MemFS fs;
  ASSERT_TRUE(
      fs.MkdirAll(kDir + testsupport::HostSuffix("/scythe.toml"), 0755).ok());  // a directory does not take the id
  EXPECT_EQ(*MintSlug(fs, kDir, "scythe"), "scythe");
  EXPECT_EQ(*MintSlug(fs, testsupport::HostPath("/nowhere"), "scythe"), "scythe");
  EXPECT_EQ(MintSlug(fs, kDir, "").error().message(), "sessions: mintSlug: empty wad name");
}

TEST_F(ManagerTest, ReRecordKeepsIdentityAndReplacesTheRest) {
  Session first = Played("scythe", "Scythe UV");
  first.rejected_settings_hash = "old-hash";
  // Recorded without Add, so the clock has not moved and the creation time is exactly kT0.
  ASSERT_TRUE(m.Record("", first).ok());
  clock.Advance(2h);

  Session again = Played("scythe");
  again.engine_version = "0.29.0";
  again.snapshot.profile.name = "fast";
  auto s = m.Record("scythe", again);
  ASSERT_TRUE(s.ok()) << s.error().message();
  // Built from the incoming record, with only the fields that Record sets or keeps overwritten, so
  // the comparison also shows that the engine version and snapshot were replaced.
  Session want = again;
  want.schema_version = 1;
  want.id = "scythe";
  want.display_name = "Scythe UV";
  want.created_at = kT0;
  want.last_played_at = kT0 + 2h;
  want.play_count = 2;
  EXPECT_EQ(*s, want);  // the rejected hash is gone: the incoming record had none
  EXPECT_EQ(*Load(fs, kDir + testsupport::HostSuffix("/scythe.toml")), want);

  // This time the record brings its own display name, which wins over the stored one.
  again.display_name = "Renamed";
  again.rejected_settings_hash = "new-hash";
  s = m.Record("scythe", again);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->display_name, "Renamed");
  EXPECT_EQ(s->rejected_settings_hash, "new-hash");
  EXPECT_EQ(s->play_count, 3);

  // Recording under an id that does not exist is an error and creates no session; the message is
  // the one from the failed load.
  EXPECT_EQ(m.Record("nope", again).error().message(),
            "sessions: read " + kDir + testsupport::HostSuffix("/nope.toml") + ": open " + kDir +
                testsupport::HostSuffix("/nope.toml") + ": no such file or directory");
}

TEST_F(ManagerTest, TouchChangesOnlyPlayTimeAndCount) {
  const Session before = Add("scythe");
  clock.Advance(30s + 125ms);
  auto after = m.Touch("scythe");
  ASSERT_TRUE(after.ok()) << after.error().message();
  // Comparing with a full copy of the earlier session catches a change to any other field.
  Session want = before;
  want.last_played_at = before.last_played_at + 30s + 125ms;
  want.play_count = 2;
  EXPECT_EQ(*after, want);
  // The start at 01:32, one minute from Add and then 30.125 seconds give 01:33:30.125, which also
  // shows that milliseconds survive in the file.
  EXPECT_NE(
      fs.ReadFile(kDir + testsupport::HostSuffix("/scythe.toml"))->find("last_played_at = 2026-07-28T01:33:30.125Z\n"),
      std::string::npos);
}

TEST_F(ManagerTest, SetStatusBarWritesOnlyAChange) {
  Add("scythe");
  // Clears what Add logged. The log holds changes and not plain reads: Update loads scythe.toml
  // below, yet no entry may name it.
  fs.ClearLog();
  auto s = m.SetStatusBar("scythe", "");
  ASSERT_TRUE(s.ok());
  // Only the directory lock is taken; the session file is not rewritten.
  for (const std::string& op : fs.Log()) EXPECT_EQ(op.find("scythe.toml"), std::string::npos) << op;
  s = m.SetStatusBar("scythe", "wide.wad");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->snapshot.wad.launch.statusbar, "wide.wad");
  EXPECT_EQ(Load(fs, kDir + testsupport::HostSuffix("/scythe.toml"))->snapshot.wad.launch.statusbar, "wide.wad");
  EXPECT_FALSE(fs.Log().empty());
}

TEST_F(ManagerTest, ListsNewestFirstSkippingLeftoversAndReportingDamage) {
  // The times come out as 01:33 for "b" and "a", 01:28 for "c" and 01:38 for "d", so the order is
  // d, a, b, c although "c" was recorded after "a".
  Add("b");
  Add("a", 0min);  // same time as b: id order
  Add("c", -5min);
  Add("d", 10min);
  Put("scythe.toml.tmp", "junk");
  Put("scythe.toml.tmp-17", "junk");
  // A directory with a session-like name must be neither listed nor reported as damaged.
  ASSERT_TRUE(fs.MkdirAll(kDir + testsupport::HostSuffix("/x.toml"), 0755).ok());
  Put("broken.toml", "id = \n");
  // Valid contents under the wrong name, as after copying a file by hand.
  Put("other.toml", Encode(*m.Get("d")));  // holds the id "d"

  auto l = m.List();
  ASSERT_TRUE(l.ok()) << l.error().message();
  EXPECT_EQ(IDs(*l), (std::vector<std::string>{"d", "a", "b", "c"}));
  // The listing does not sort damaged files, so the positions checked below are the order in which
  // the file system returns the names.
  ASSERT_EQ(l->damaged.size(), 2u);
  EXPECT_EQ(l->damaged[0].id, "broken");
  EXPECT_EQ(l->damaged[0].path, kDir + testsupport::HostSuffix("/broken.toml"));
  // Finding the text at position 0 means the message starts with it; the rest is the decoder's own
  // wording and is left open.
  EXPECT_EQ(
      l->damaged[0].err.message().rfind("sessions: parse " + kDir + testsupport::HostSuffix("/broken.toml") + ": ", 0),
      0u);
  EXPECT_EQ(l->damaged[1].err.message(), "sessions: parse " + kDir + testsupport::HostSuffix("/other.toml") +
                                             ": holds session id \"d\", not \"other\"");
  // A session is only ever found under its own id.
  EXPECT_EQ(m.Get("other").error().message(), l->damaged[1].err.message());
  // Touch must fail as well, or it would write the session "d" back into other.toml.
  EXPECT_EQ(m.Touch("other").error().message(), l->damaged[1].err.message());

  // Listings of other WADs still work; a damaged file can be removed.
  EXPECT_EQ(IDs(*m.ListByWAD("a")), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(m.Delete("broken").ok());
  EXPECT_FALSE(fs.Exists(kDir + testsupport::HostSuffix("/broken.toml")));
}

TEST_F(ManagerTest, FilterAndListByWAD) {
  Add("doom2-e1");
  Add("scythe", 1min, "Épée Run");
  Add("scythe", 1min);
  Add("sunlust");

  // Every session here has the IWAD "DOOM2", yet only one matches: the filter looks at id, display
  // name and WAD name, not at the IWAD.
  EXPECT_EQ(IDs(*m.Filter("DOOM")), (std::vector<std::string>{"doom2-e1"}));
  // Matches through the display name alone and needs lower-casing beyond ASCII.
  EXPECT_EQ(IDs(*m.Filter("ÉPÉE")), (std::vector<std::string>{"scythe"}));
  // Matches through the id alone, since this session's WAD name and display name are both
  // "scythe".
  EXPECT_EQ(IDs(*m.Filter("SCYTHE-2")), (std::vector<std::string>{"scythe-2"}));
  EXPECT_EQ(IDs(*m.Filter("")), (std::vector<std::string>{"sunlust", "scythe-2", "scythe", "doom2-e1"}));
  EXPECT_EQ(IDs(*m.ListByWAD("scythe")), (std::vector<std::string>{"scythe-2", "scythe"}));
  EXPECT_TRUE(m.ListByWAD("Scythe")->sessions.empty());
}

TEST_F(ManagerTest, DeleteOfMissingIdRemovesNothing) {
  Add("scythe");
  fs.ClearLog();
  // The missing id begins like an existing one, so a lookup by prefix would remove the wrong
  // session.
  auto err = m.Delete("scythe-2");
  EXPECT_EQ(err.message(), "sessions: delete scythe-2: stat " + kDir + testsupport::HostSuffix("/scythe-2.toml") +
                               ": no such file or directory");
  EXPECT_TRUE(fs.Log().empty());
  EXPECT_TRUE(m.Delete("scythe").ok());
  EXPECT_FALSE(fs.Exists(kDir + testsupport::HostSuffix("/scythe.toml")));
}

TEST_F(ManagerTest, UnsafeIdsAreRefusedBeforeAnyLookup) {
  Add("scythe");
  fs.ClearLog();
  // Any lookup would fail with this instead of the id error.
  for (const char* op : {"stat", "open", "read", "readdir", "remove"}) fs.FailOn(op, "", Error::New("looked up"));
  // Covers each reason CheckID can give, with device names in mixed case, with an extension, with
  // a trailing space and with a superscript digit.
  const std::string ids[] = {"",       ".",         "..",   "../scythe", "a/b",  "a\\b",    "c:x",
                             "C:",     "x\n",       "dot.", "sp ",       "CON",  "nul.txt", "Com1",
                             "lpt9.a", "com\u00b9", "aux ", "prn",       "com0", "conin$"};
  for (const auto& id : ids) {
    EXPECT_EQ(m.Get(id).error().message().rfind("sessions: invalid session id", 0), 0u) << id;
    EXPECT_EQ(m.Delete(id).message().rfind("sessions: invalid session id", 0), 0u) << id;
    // Touch and SetStatusBar do not call CheckID themselves; they reach it through Update and
    // GetLocked, before any file is opened.
    EXPECT_EQ(m.Touch(id).error().message().rfind("sessions: invalid session id", 0), 0u) << id;
    EXPECT_EQ(m.SetStatusBar(id, "x").error().message().rfind("sessions: invalid session id", 0), 0u) << id;
  }
  EXPECT_TRUE(fs.Log().empty()) << ::testing::PrintToString(fs.Log());
  // What such names let through: ordinary ids, including ones that only
  // start like a device name.
  for (const char* ok : {"scythe", "scythe-2", "console", "com10", "nul-wad", "a.b", "Épée"}) {
    // "com10" passes because only one digit is reserved, and "Épée" because bytes above 0x7f do
    // not count as control characters.
    EXPECT_TRUE(CheckID(ok).ok()) << ok;
  }
}

// Two runs finishing together, each with its own Manager (as two processes
// have), must get distinct ids.
TEST(ManagerConcurrency, TwoManagersRecordingTheSameWADGetDistinctIds) {
  testsupport::TempDir tmp;
  auto fs = sys::NewOSFS();
  auto clock = sys::NewOSClock();
  const std::string dir = tmp.Join("sessions");
  constexpr int kRounds = 20;
  // One list per thread, so neither needs a lock; they are read only after both threads have been
  // joined.
  std::vector<std::string> ids[2];
  auto run = [&](int who) {
    // Each thread has its own Manager and so its own mu_, which leaves the directory lock as the
    // only thing keeping the two apart.
    Manager m(*fs, dir, *clock);
    for (int i = 0; i < kRounds; ++i) {
      auto s = m.Record("", Played("scythe"));
      ASSERT_TRUE(s.ok()) << s.error().message();
      ids[who].push_back(s->id);
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  Manager m(*fs, dir, *clock);
  auto l = m.List();
  ASSERT_TRUE(l.ok());
  EXPECT_TRUE(l->damaged.empty());
  // Two threads with 20 rounds each make 40 files. Had both picked the same id, one file would
  // have overwritten the other and the count would be lower.
  EXPECT_EQ(l->sessions.size(), 2u * kRounds);
  // Checks the ids that were returned as well as the files: a duplicate would leave fewer than 40
  // in the set.
  std::set<std::string> distinct(ids[0].begin(), ids[0].end());
  distinct.insert(ids[1].begin(), ids[1].end());
  EXPECT_EQ(distinct.size(), 2u * kRounds);
}

}  // namespace
}  // namespace gorvik::sessions
