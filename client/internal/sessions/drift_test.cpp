/*
 * Tests the whole life of a settings drift on an in-memory file system: freezing settings in a
 * session, finding changes, declining them and accepting them. Most tests call Played first, then
 * rewrite the profile, WAD record or configuration, and compare what Check reports with the
 * snapshot. Since the manager and the helpers share one file system, an edit made by a helper is
 * what the next check reads. A last test covers the printed form with entries made by hand.
 */
#include "client/internal/sessions/drift.h"

#include <gtest/gtest.h>

#include "client/internal/config/config.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/sessions/flatten.h"
#include "client/internal/sessions/manager.h"
#include "client/internal/wads/metadata.h"
#include "tests/support/fakeclock.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::sessions {
namespace {

using namespace std::chrono;
using configdiff::Entry;
using configdiff::Kind;
using Entries = std::vector<Entry>;

const sys::TimePoint kT0 = sys_days{2026y / July / 28} + 1h;

const platform::Paths kPaths{testsupport::HostPath("/data"), testsupport::HostPath("/cfg"),
                             testsupport::HostPath("/cache")};

// The fixture's manager is built from fs and clock, so those two must stay declared before it.
class DriftTest : public ::testing::Test {
 protected:
  sys::MemFS fs;
  sys::FakeClock clock{kT0};
  Manager m{fs, kPaths.SessionsDir(), clock};

  void SetUp() override {
    // The starting point of the tests: the profile states two settings and the WAD record one, so
    // a later change can be traced to the file it came from.
    Profile("default", "[mouse]\nsensitivity = 14.0\n[keys]\nscreenshot = \"f12\"\n");
    wads::Metadata w;
    w.name = "scythe";
    w.files = {"scythe.wad"};
    w.launch.engine = "dsda-doom";
    w.source.sha256 = std::string(64, 'a');
    w.gameplay = profiles::Gameplay{};
    w.gameplay->pistol_start = false;
    Record(w);
  }

  // Writes the required head of a profile file followed by body. Calling it again with the same
  // name replaces the file, which is how the tests edit a profile: a setting left out of the new
  // body is no longer stated.
  void Profile(const std::string& name, const std::string& body) {
    ASSERT_TRUE(fs.MkdirAll(kPaths.ProfilesDir(), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(kPaths.ProfileFile(name),
                             "schema_version = 1\nname = \"" + name + "\"\napplies_to = [\"*\"]\n" + body, 0644)
                    .ok());
  }
  void Record(const wads::Metadata& w) { ASSERT_TRUE(wads::Save(fs, kPaths.WADFile(w.name), w).ok()); }
  // SetUp writes no configuration file, so tests that don't call this run with the defaults.
  void DefaultProfile(const std::string& name) {
    config::Config c = config::Defaults();
    c.default_profile = name;
    ASSERT_TRUE(config::Save(fs, kPaths.ConfigFile(), c).ok());
  }

  // Records a session of scythe frozen with the settings a run would use now.
  Session Played(const std::string& profile_name = "") {
    Session s;
    s.wad_name = "scythe";
    s.profile_name = profile_name;
    auto current = EffectiveSettings(fs, kPaths, s);
    EXPECT_TRUE(current.ok()) << current.error().message();
    s.snapshot = BuildSnapshot(*current, *wads::Load(fs, kPaths.WADFile("scythe")));
    // The empty id lets the manager choose one from the WAD's name: the first session becomes
    // scythe and the second scythe-2.
    auto rec = m.Record("", s);
    EXPECT_TRUE(rec.ok()) << rec.error().message();
    return *rec;
  }

  Drift Check(const std::string& id = "scythe") {
    auto d = m.CheckDrift(id, kPaths);
    EXPECT_TRUE(d.ok()) << d.error().message();
    // A failed check has already been reported above; the empty Drift lets the test go on without
    // reading a missing value.
    return d.ok() ? *d : Drift{};
  }

  std::string File(const std::string& id = "scythe") { return *fs.ReadFile(kPaths.SessionFile(id)); }
};

TEST_F(DriftTest, UnchangedSettingsGiveNoEntries) {
  Played();
  const Drift d = Check();
  EXPECT_FALSE(d.HasChanges());
  EXPECT_TRUE(d.entries.empty());
  EXPECT_EQ(d.current, m.Get("scythe")->snapshot.profile);
  EXPECT_EQ(d.hash, Hash(Flatten(d.current)));
  // The current settings are the resolved profile with the WAD's own
  // settings laid over it.
  EXPECT_EQ(d.current.mouse.sensitivity, 14.0);
  // Each of these values comes from another layer: the sensitivity from the profile file,
  // pistol_start from the WAD record, and the fire key from the built-in settings, as neither file
  // states it.
  EXPECT_EQ(d.current.gameplay.pistol_start, false);
  EXPECT_EQ(d.current.keys.at("fire"), "mouse1");
}

TEST_F(DriftTest, ChangesAreListedByKeyFromSnapshotToCurrent) {
  Played();
  // The new body leaves out the sensitivity and the screenshot key. The first falls back to the
  // built-in 10, so it shows as changed from 14, while the key has nothing to fall back to and
  // shows as removed.
  Profile("default",
          "[video]\nfov = 110\n[keys]\nweapon_prev = \"wheelup\"\n"
          "[engine_overrides.gzdoom]\nraw = \"vid_maxfps=240\\n\"\n");
  wads::Metadata w = *wads::Load(fs, kPaths.WADFile("scythe"));
  w.gameplay->autorun = false;
  Record(w);

  const Drift d = Check();
  ASSERT_TRUE(d.HasChanges());
  // The profile's raw block is added after the built-in one instead of replacing it, so the
  // expected text is the built-in block plus the new line.
  const std::string builtin = profiles::Builtin()->engine_overrides.at("gzdoom").raw;
  EXPECT_EQ(d.entries, (Entries{
                           {"engine_overrides.gzdoom.raw", builtin, builtin + "vid_maxfps=240\n", Kind::kChanged},
                           {"gameplay.autorun", "true", "false", Kind::kChanged},
                           {"keys.screenshot", "f12", "", Kind::kRemoved},
                           {"keys.weapon_prev", "", "wheelup", Kind::kAdded},
                           {"mouse.sensitivity", "14", "10", Kind::kChanged},
                           {"video.fov", "90", "110", Kind::kChanged},
                       }));
  EXPECT_EQ(d.hash, Hash(Flatten(d.current)));
  EXPECT_EQ(d.current.video.fov, 110);
}

TEST_F(DriftTest, RejectedSettingsAreNotReportedUntilTheyChangeAgain) {
  const Session played = Played();
  Profile("default", "[mouse]\nsensitivity = 20.0\n[keys]\nscreenshot = \"f12\"\n");
  const Drift first = Check();
  ASSERT_EQ(first.entries.size(), 1u);

  // Rejecting stores only the hash; the snapshot must stay, since later checks still measure from
  // it.
  auto rejected = m.RejectDrift("scythe", first.hash);
  ASSERT_TRUE(rejected.ok()) << rejected.error().message();
  EXPECT_EQ(rejected->rejected_settings_hash, first.hash);
  EXPECT_EQ(rejected->snapshot, played.snapshot);
  EXPECT_NE(File().find("rejected_settings_hash = \"" + first.hash + "\"\n"), std::string::npos);

  const Drift quiet = Check();
  EXPECT_FALSE(quiet.HasChanges());
  EXPECT_EQ(quiet.hash, first.hash);
  EXPECT_EQ(quiet.current, first.current);

  // Declining the same settings again writes nothing.
  fs.ClearLog();
  ASSERT_TRUE(m.RejectDrift("scythe", first.hash).ok());
  // Other operations may be logged, but none may touch the session's file.
  for (const std::string& op : fs.Log()) EXPECT_EQ(op.find("scythe.toml"), std::string::npos) << op;

  // Any further change brings back the whole difference from the snapshot.
  Profile("default", "[video]\nfov = 100\n[mouse]\nsensitivity = 20.0\n[keys]\nscreenshot = \"f12\"\n");
  // The hash covers all settings together, so changing fov alone makes a new hash. The sensitivity
  // entry, 14 to 20, comes back too although it was declined before.
  const Drift again = Check();
  EXPECT_EQ(again.entries, (Entries{
                               {"mouse.sensitivity", "14", "20", Kind::kChanged},
                               {"video.fov", "90", "100", Kind::kChanged},
                           }));
}

TEST_F(DriftTest, AcceptAdoptsTheCurrentSettingsAndForgetsARejection) {
  const Session played = Played();
  Profile("default", "[mouse]\nsensitivity = 20.0\n");
  // Leaves a stored rejection behind for AcceptDrift to clear. The next edit, from 20 to 30, gives
  // a different hash, so the drift is visible again.
  ASSERT_TRUE(m.RejectDrift("scythe", Check().hash).ok());
  Profile("default", "[mouse]\nsensitivity = 30.0\n");
  const Drift d = Check();
  ASSERT_TRUE(d.HasChanges());

  auto accepted = m.AcceptDrift("scythe", d.current);
  ASSERT_TRUE(accepted.ok()) << accepted.error().message();
  // Starting from the recorded session and replacing only the profile proves that accepting
  // changes nothing else.
  Session want = played;
  want.snapshot.profile = d.current;
  EXPECT_EQ(*accepted, want);  // the WAD part, profile name, times and count stay
  // A cleared rejection is left out of the file altogether, not written as an empty string.
  EXPECT_EQ(File().find("rejected_settings_hash"), std::string::npos);
  EXPECT_FALSE(Check().HasChanges());
}

TEST_F(DriftTest, EmptyProfileNameFollowsTheConfiguredDefaultProfile) {
  Profile("fast", "[video]\nfov = 100\n[mouse]\nsensitivity = 20.0\n");
  DefaultProfile("fast");
  Played();        // scythe: no profile name
  Played("fast");  // scythe-2: names its profile
  EXPECT_FALSE(Check("scythe").HasChanges());

  DefaultProfile("default");
  // The snapshot was frozen with the fast profile, which states no screenshot key, so moving to
  // the default profile adds f12 and takes the sensitivity from 20 to 14 and fov from 100 to 90.
  EXPECT_EQ(Check("scythe").entries, (Entries{
                                         {"keys.screenshot", "", "f12", Kind::kAdded},
                                         {"mouse.sensitivity", "20", "14", Kind::kChanged},
                                         {"video.fov", "100", "90", Kind::kChanged},
                                     }));
  EXPECT_FALSE(Check("scythe-2").HasChanges());
}

TEST_F(DriftTest, LoadErrorsAreReturnedUnchanged) {
  Played();
  // Recorded directly, because Played resolves the profile first and would fail on one that does
  // not exist.
  Session lost;
  lost.wad_name = "scythe";
  lost.profile_name = "gone";
  ASSERT_TRUE(m.Record("", lost).ok());  // scythe-2

  auto missing_profile = m.CheckDrift("scythe-2", kPaths);
  ASSERT_FALSE(missing_profile.ok());
  EXPECT_TRUE(sys::IsNotExist(missing_profile.error()));
  // Comparing with the message of the direct call catches any prefix that CheckDrift might put
  // before it.
  EXPECT_EQ(missing_profile.error().message(), profiles::Resolve(fs, kPaths.ProfilesDir(), "gone").error().message());

  EXPECT_EQ(m.CheckDrift("nope", kPaths).error().message(), m.Get("nope").error().message());

  // The unclosed array makes the configuration unreadable. Session scythe meets the error because
  // it names no profile and so needs the configured default.
  ASSERT_TRUE(fs.WriteFile(kPaths.ConfigFile(), "default_profile = [\n", 0600).ok());
  EXPECT_EQ(m.CheckDrift("scythe", kPaths).error().message(), config::Load(fs, kPaths.ConfigFile()).error().message());
  // The broken file has to go before the next case: the configuration is read ahead of the WAD
  // record and its error would come first. Without the file, loading gives the defaults.
  ASSERT_TRUE(fs.Remove(kPaths.ConfigFile()).ok());

  ASSERT_TRUE(fs.Remove(kPaths.WADFile("scythe")).ok());
  auto missing_wad = m.CheckDrift("scythe", kPaths);
  ASSERT_FALSE(missing_wad.ok());
  EXPECT_EQ(missing_wad.error().message(), wads::Load(fs, kPaths.WADFile("scythe")).error().message());
  EXPECT_EQ(
      missing_wad.error().message().rfind("wads.Load " + testsupport::HostPath("/cfg/wads/scythe.toml") + ": ", 0), 0u);

  // Accepting or declining for a session that is not there writes nothing.
  fs.ClearLog();
  EXPECT_EQ(m.AcceptDrift("nope", {}).error().message(), m.Get("nope").error().message());
  EXPECT_EQ(m.RejectDrift("nope", "h").error().message(), m.Get("nope").error().message());
  EXPECT_TRUE(fs.Log().empty()) << ::testing::PrintToString(fs.Log());
}

// Covers a raw block of each kind next to ordinary settings, whose values must still be printed in
// full.
TEST(FormatDrift, RawBlocksAreNeverPrinted) {
  const Entries entries = {
      {"engine_overrides.dsda-doom.raw", "secret old\n", "secret new\n", Kind::kChanged},
      {"engine_overrides.gzdoom.raw", "", "secret added\n", Kind::kAdded},
      {"engine_overrides.x.raw", "secret removed\n", "", Kind::kRemoved},
      {"keys.use", "", "space", Kind::kAdded},
      {"mouse.sensitivity", "10", "", Kind::kRemoved},
      {"video.fov", "90", "110", Kind::kChanged},
  };
  // The key column is as wide as the longest key (30 bytes).
  auto pad = [](const std::string& key) { return key + std::string(30 - key.size(), ' '); };
  EXPECT_EQ(FormatDrift(entries), "  " + pad("engine_overrides.dsda-doom.raw") + "  (was set) → (edited)\n" + "  + " +
                                      pad("engine_overrides.gzdoom.raw") + "  (added)\n" + "  - " +
                                      pad("engine_overrides.x.raw") + "  (was set)\n" + "  + " + pad("keys.use") +
                                      "  space\n" + "  - " + pad("mouse.sensitivity") + "  10\n" + "  " +
                                      pad("video.fov") + "  90 → 110\n");
  EXPECT_EQ(FormatDrift({}), "");
}

}  // namespace
}  // namespace gorvik::sessions
