/*
 * Checks the session file format from both sides: the exact text Encode writes, and what Load
 * makes of good, sparse and broken files on an in-memory disk. Full supplies one richly filled
 * session that the encoding and round-trip tests share, each working on its own copy. Whole
 * sessions are compared with ==, so a field missing from Encode or Decode shows up as soon as Full
 * gives it a value other than its default.
 */
#include "client/internal/sessions/session.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

namespace gorvik::sessions {
namespace {

using namespace std::chrono;

// sys_days counts in UTC, so this is 01:32 UTC whatever the time zone of the machine.
const sys::TimePoint kCreated = sys_days{2026y / July / 28} + 1h + 32min;

// profile_name, the WAD's source and changes stay empty, which shows the two ways of writing an
// empty value: profile_name appears as "", the other two are left out.
Session Full() {
  Session s;
  s.schema_version = 1;
  s.id = "scythe-2";
  // The quotation marks must come out escaped in the TOML text.
  s.display_name = "Scythe, \"UV\"";
  s.created_at = kCreated;
  // 01:32 plus 90 minutes is 03:02, and 250 ms plus 3 ns gives the fraction .250000003. The odd 3
  // ns would vanish if times were cut to micro- or milliseconds.
  s.last_played_at = kCreated + 90min + 250ms + 3ns;
  s.play_count = 4;
  s.rejected_settings_hash = "abc123";
  s.wad_name = "scythe";
  s.iwad_name = "DOOM2";
  s.engine_id = "dsda-doom";
  s.engine_version = "0.28.1";
  s.snapshot.profile.schema_version = 1;
  s.snapshot.profile.name = "default";
  s.snapshot.profile.mouse.sensitivity = 10.0;
  s.snapshot.profile.gameplay.crosshair = "cross";
  s.snapshot.profile.keys = {{"fire", "Ctrl"}};
  // An override for an engine other than the session's own; the snapshot keeps the whole profile.
  // The line break at the end makes it a multi-line string in the file.
  s.snapshot.profile.engine_overrides["gzdoom"].raw = "vid_maxfps=240\n";
  s.snapshot.wad.files = {"scythe.wad", "scythe.deh"};
  s.snapshot.wad.sha256 = std::string(64, 'f');
  s.snapshot.wad.launch.engine = "dsda-doom";
  s.snapshot.wad.launch.iwad = "DOOM2";
  s.snapshot.wad.launch.complevel = 2;
  s.snapshot.wad.launch.extra_args = {"-fast"};
  return s;
}

TEST(Encode, KeysInRecordOrderTimesInUTC) {
  Session s = Full();
  // Compares the full text, so order, blank lines and headers all count. The video and audio
  // headers are expected even though no key is set under them.
  EXPECT_EQ(Encode(s),
            "schema_version = 1\n"
            "id = \"scythe-2\"\n"
            "display_name = \"Scythe, \\\"UV\\\"\"\n"
            "created_at = 2026-07-28T01:32:00Z\n"
            "last_played_at = 2026-07-28T03:02:00.250000003Z\n"
            "play_count = 4\n"
            "rejected_settings_hash = \"abc123\"\n"
            "wad_name = \"scythe\"\n"
            "profile_name = \"\"\n"
            "iwad_name = \"DOOM2\"\n"
            "engine_id = \"dsda-doom\"\n"
            "engine_version = \"0.28.1\"\n"
            "\n[snapshot]\n"
            "\n[snapshot.profile]\nschema_version = 1\nname = \"default\"\n"
            "\n[snapshot.profile.video]\n"
            "\n[snapshot.profile.mouse]\nsensitivity = 10.0\n"
            "\n[snapshot.profile.audio]\n"
            "\n[snapshot.profile.gameplay]\ncrosshair = \"cross\"\n"
            "\n[snapshot.profile.keys]\nfire = \"Ctrl\"\n"
            "\n[snapshot.profile.engine_overrides.gzdoom]\nraw = \"\"\"\nvid_maxfps=240\n\"\"\"\n"
            "\n[snapshot.wad]\nfiles = [\"scythe.wad\", \"scythe.deh\"]\n"
            "sha256 = \"" +
                std::string(64, 'f') +
                "\"\n"
                "\n[snapshot.wad.launch]\nengine = \"dsda-doom\"\niwad = \"DOOM2\"\ncomplevel = 2\n"
                "extra_args = [\"-fast\"]\n");
  // With both values cleared, the keys themselves must disappear from the text.
  s.rejected_settings_hash.clear();
  s.snapshot.wad.sha256.clear();
  EXPECT_EQ(Encode(s).find("rejected_settings_hash"), std::string::npos);
  EXPECT_EQ(Encode(s).find("sha256"), std::string::npos);
}

TEST(SaveLoad, RoundTripsAndReplacesWhole) {
  sys::MemFS fs;
  const std::string path = testsupport::HostPath("/cfg/sessions/scythe-2.toml");
  ASSERT_TRUE(Save(fs, path, Full()).ok());
  EXPECT_EQ(fs.ModeOf(path), 0644u);
  auto back = Load(fs, path);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, Full());

  // A failed replacement leaves the old file whole and nothing beside it.
  Session changed = Full();
  changed.play_count = 5;
  // Makes the rename onto the final path fail, the step that would replace the old file.
  fs.FailOn("rename", path, Error::New("disk full"));
  EXPECT_EQ(Save(fs, path, changed).message(), "sessions: write " + path + ": disk full");
  // Lists every file on the disk: just the old one with its old text, so the temporary file is
  // gone as well.
  EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{path, Encode(Full())}}));
}

// What the player changed in-game in the last run: kept for `profile adopt`.
TEST(SaveLoad, InGameChangesComeLastAndReadBack) {
  sys::MemFS fs;
  const std::string path = testsupport::HostPath("/cfg/sessions/scythe-2.toml");
  Session s = Full();
  // Awkward content on purpose: a key with a dot and a slash, which TOML accepts only in quotes,
  // and a value that itself contains quotation marks.
  s.changes = {{"mouse_sensitivity_horiz", "20"}, {"Doom.Bindings/w", "+forward"}, {"screen_resolution", "\"1x1\""}};
  ASSERT_TRUE(Save(fs, path, s).ok());
  const std::string text = fs.Files().at(path);
  // The map sorts by byte value, so the capital D comes before the m although it was listed
  // second.
  EXPECT_NE(text.find("\n[changes]\n\"Doom.Bindings/w\" = \"+forward\"\nmouse_sensitivity_horiz = \"20\"\n"),
            std::string::npos)
      << text;
  auto back = Load(fs, path);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(Encode(Full()).find("[changes]"), std::string::npos);
  // The fields are key, value before, value after and kind. The changed a yields "2", the added b
  // yields "3", and the removed c is dropped.
  EXPECT_EQ(ChangesOf({{"a", "1", "2", configdiff::Kind::kChanged},
                       {"b", "", "3", configdiff::Kind::kAdded},
                       {"c", "4", "", configdiff::Kind::kRemoved}}),
            (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
}

TEST(Load, ErrorsNameTheFile) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/s"), 0755).ok());
  // The files fail in different ways: this one is not valid TOML, the next three parse but hold a
  // value of the wrong type.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/s/bad.toml"), "id = \n", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/s/type.toml"), "id = \"type\"\nplay_count = \"many\"\n", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/s/time.toml"), "created_at = \"yesterday\"\n", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/s/snap.toml"), "[snapshot.wad]\nfiles = 3\n", 0644).ok());
  ASSERT_TRUE(
      fs.WriteFile(testsupport::HostPath("/s/min.toml"), "id = \"min\"\nunknown = 1\n[snapshot.wad]\n", 0644).ok());

  auto missing = Load(fs, testsupport::HostPath("/s/none.toml"));
  // The path appears twice, once from Load and once from the file system's own error that it
  // wraps.
  EXPECT_EQ(missing.error().message(), "sessions: read " + testsupport::HostPath("/s/none.toml") + ": open " +
                                           testsupport::HostPath("/s/none.toml") + ": no such file or directory");
  // The cause must still be recognisable through the text Load adds.
  EXPECT_TRUE(sys::IsNotExist(missing.error()));
  // rfind with position 0 matches only at the start, which leaves the TOML parser's own wording
  // open.
  EXPECT_EQ(Load(fs, testsupport::HostPath("/s/bad.toml"))
                .error()
                .message()
                .rfind("sessions: parse " + testsupport::HostPath("/s/bad.toml") + ": ", 0),
            0u);
  EXPECT_EQ(Load(fs, testsupport::HostPath("/s/type.toml")).error().message(),
            "sessions: parse " + testsupport::HostPath("/s/type.toml") + ": key \"play_count\": expected an integer");
  EXPECT_EQ(Load(fs, testsupport::HostPath("/s/time.toml")).error().message(),
            "sessions: parse " + testsupport::HostPath("/s/time.toml") + ": key \"created_at\": expected a date-time");
  EXPECT_EQ(Load(fs, testsupport::HostPath("/s/snap.toml")).error().message(),
            "sessions: parse " + testsupport::HostPath("/s/snap.toml") +
                ": [snapshot] [wad] key \"files\": expected an array of strings");
  // Unknown keys are ignored; missing ones read as zero values.
  auto min = Load(fs, testsupport::HostPath("/s/min.toml"));
  ASSERT_TRUE(min.ok()) << min.error().message();
  // Everything but the id is at its default. In particular schema_version is 0, as a missing
  // version is not replaced by the current one.
  Session want;
  want.id = "min";
  EXPECT_EQ(*min, want);
}

// The files, the launch data and the digest come from the WAD's metadata, the profile from the
// resolved settings.
TEST(BuildSnapshot, TakesProfileFilesAndLaunch) {
  profiles::Profile p;
  p.name = "fast";
  p.gameplay.autorun = true;
  wads::Metadata m;
  m.files = {"a.wad", "b.deh"};
  m.launch.engine = "gzdoom";
  m.launch.statusbar = "wide";
  m.source.sha256 = std::string(64, 'c');
  const Snapshot snap = BuildSnapshot(p, m);
  EXPECT_EQ(snap.profile, p);
  EXPECT_EQ(snap.wad.files, m.files);
  EXPECT_EQ(snap.wad.launch, m.launch);
  EXPECT_EQ(snap.wad.sha256, m.source.sha256);
}

}  // namespace
}  // namespace gorvik::sessions
