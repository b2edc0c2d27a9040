/*
 * Checks the flat form of settings and its hash, which decide whether a session's settings count
 * as changed. The first tests fix the exact keys, printed numbers and raw text that Flatten gives.
 * The later ones send settings through a saved session or through profile files with different
 * line breaks, and require equal hashes at the end. A difference there would show the player a
 * drift that nobody caused.
 */
#include "client/internal/sessions/flatten.h"

#include <gtest/gtest.h>

#include <limits>

#include "client/internal/profiles/file.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/sessions/session.h"
#include "shared/base/strings.h"
#include "tests/support/memfs.h"

namespace gorvik::sessions {
namespace {

using Keys = std::vector<std::string>;

// FlatSettings is an ordered map, so the keys come out in ascending byte order and the expected
// lists must be written in that order.
Keys KeysOf(const FlatSettings& flat) {
  Keys out;
  for (const auto& [k, v] : flat) out.push_back(k);
  return out;
}

// The schema version, name, extends and applies_to are filled in to show that they leave no keys;
// only the two settings do.
TEST(Flatten, TwoSettingsGiveTwoKeysAndTheirExactHash) {
  profiles::Profile p;
  p.schema_version = 1;
  p.name = "mine";
  p.extends = {"base"};
  p.applies_to = {"*"};
  p.video.fullscreen = true;
  p.mouse.sensitivity = 1.0;
  const FlatSettings flat = Flatten(p);
  EXPECT_EQ(flat, (FlatSettings{{"mouse.sensitivity", "1"}, {"video.fullscreen", "true"}}));
  // SHA-256 of "mouse.sensitivity=1\nvideo.fullscreen=true\n".
  EXPECT_EQ(Hash(flat), "0decbe1e51701e1c89fab1ce93da75afe3b0e579522f470939a22fd42279b5df");
  // The empty input.
  EXPECT_EQ(Hash({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Flatten, EveryStatedSettingHasItsTableAndKey) {
  profiles::Profile p;
  // These lists fill the fields by position, so adding or moving a field in one of the structs
  // shifts the values that follow it.
  p.video = {"1920x1080", false, true, 90, 1.5, false, 2};
  p.mouse = {10.0, false, 0.25, true};
  p.audio = {-3, 0, 0.5};
  p.gameplay = {"cross", true, true, false, false, false, true, "pwad", "boom", true, "reload"};
  p.hud.stat_totals = "smart";
  p.rewind.interval_seconds = 600;
  // The use action has an empty key, so keys.use is missing from the expected list.
  p.keys = {{"fire", "mouse1"}, {"rewind", ","}, {"use", ""}};
  // The gzdoom block holds only white space and counts as blank, so only the dsda-doom block gets
  // a key.
  p.engine_overrides = {{"dsda-doom", {"a 1\n"}}, {"gzdoom", {" \n\t\r\n"}}};
  const FlatSettings flat = Flatten(p);
  EXPECT_EQ(KeysOf(flat), (Keys{"audio.music_volume",
                                "audio.quiet_plasma",
                                "audio.sfx_volume",
                                "engine_overrides.dsda-doom.raw",
                                "gameplay.autoaim",
                                "gameplay.autorun",
                                "gameplay.autosave_on_level_start",
                                "gameplay.crosshair",
                                "gameplay.crouch",
                                "gameplay.death_use_action",
                                "gameplay.freelook",
                                "gameplay.hud_style",
                                "gameplay.jump",
                                "gameplay.pistol_start",
                                "gameplay.weapon_switch",
                                "hud.stat_totals",
                                "keys.fire",
                                "keys.rewind",
                                "mouse.acceleration",
                                "mouse.invert_y",
                                "mouse.movement",
                                "mouse.sensitivity",
                                "rewind.interval_seconds",
                                "video.fov",
                                "video.fullscreen",
                                "video.gamma",
                                "video.resolution",
                                "video.texture_filtering",
                                "video.ui_scale",
                                "video.vsync"}));
  EXPECT_EQ(flat.at("audio.music_volume"), "-3");
  // Zero is a stated value like any other and keeps its key; the same holds for false below.
  EXPECT_EQ(flat.at("audio.sfx_volume"), "0");
  EXPECT_EQ(flat.at("video.fullscreen"), "false");
  EXPECT_EQ(flat.at("video.resolution"), "1920x1080");
  EXPECT_EQ(flat.at("mouse.acceleration"), "0.25");
  EXPECT_EQ(flat.at("keys.rewind"), ",");
  EXPECT_EQ(flat.at("rewind.interval_seconds"), "600");

  // Nothing stated, nothing flattened.
  EXPECT_TRUE(Flatten(profiles::Profile{}).empty());
}

TEST(Flatten, RealsPrintShortestWithTheExponentRule) {
  struct Case {
    double v;
    const char* want;
  };
  // The cases lie on both sides of the two limits: 0.0001 prints plainly but 0.000099 as 9.9e-05,
  // and 999999.5 prints plainly but 1e6 as 1e+06. The sum 0.1 + 0.2 needs 17 digits to read back
  // as the same number, while the smallest positive double needs just one.
  const Case cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {1.25, "1.25"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {123456, "123456"},
      {999999.5, "999999.5"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {1e-05, "1e-05"},
      {0.000099, "9.9e-05"},
      {1e6, "1e+06"},
      {1.5e+06, "1.5e+06"},
      {1234567, "1.234567e+06"},
      {1e100, "1e+100"},
      {-1e-300, "-1e-300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) {
    profiles::Profile p;
    // Gamma merely carries the number here. Flatten checks no range, so even 1e100 passes through.
    p.video.gamma = c.v;
    EXPECT_EQ(Flatten(p).at("video.gamma"), c.want) << c.want;
  }
}

TEST(Flatten, RawBlocksKeepTheirTextWithLFLineBreaks) {
  profiles::Profile p;
  // Spaces at the ends and empty lines are part of a block's text and stay. The blank and empty
  // blocks are dropped, which is why five blocks give three keys.
  p.engine_overrides = {
      {"crlf", {"a 1\r\nb 2\r\n"}}, {"lf", {"a 1\nb 2\n"}}, {"spaces", {"  x = 1  \n\n"}},
      {"blank", {" \t\r\n"}},       {"empty", {""}},
  };
  EXPECT_EQ(Flatten(p), (FlatSettings{
                            {"engine_overrides.crlf.raw", "a 1\nb 2\n"},
                            {"engine_overrides.lf.raw", "a 1\nb 2\n"},
                            {"engine_overrides.spaces.raw", "  x = 1  \n\n"},
                        }));
}

// A profile full of values that are easy to print or store inexactly.
profiles::Profile Awkward() {
  profiles::Profile p;
  p.schema_version = 1;
  p.name = "Épée";
  p.video.resolution = "2560x1440";
  // 0.1 has no exact binary form, so a writer that rounds differently from the reader would change
  // the hash.
  p.video.gamma = 0.1;
  p.mouse.sensitivity = 1e-05;
  p.mouse.acceleration = 1.5e+06;
  p.audio.quiet_plasma = 0.1 + 0.2;
  p.gameplay.crosshair = "\"cross\" \\ ✚";
  p.gameplay.weapon_switch = "trailing  ";
  p.hud.stat_totals = "smart";
  // The action with quotes in its name has to be quoted as a TOML key, and the use action without
  // a key gives no flat entry.
  p.keys = {{"fire", "mouse1"}, {"jump", "ß"}, {"dash \"x\"", "tab"}, {"use", ""}};
  // Flatten turns only CRLF pairs into LF, so the lone carriage return in the cr block must
  // survive saving. The three quotes in that block would end a multi-line TOML string if they were
  // written unescaped.
  p.engine_overrides = {
      {"dsda-doom", {"videomode \"OpenGL\"\r\ndsda_fps_limit 120  \r\n"}},
      {"gzdoom", {"vid_maxfps=240 \t\nname=\"Ünïcode\\path\"\n\n"}},
      {"odd", {"no line break  "}},
      {"cr", {"a\rb\r\n\"\"\"\n"}},
  };
  return p;
}

TEST(Flatten, SavedSessionHashesAsBeforeSaving) {
  sys::MemFS fs;
  Session s;
  s.id = "scythe";
  s.snapshot.profile = Awkward();
  ASSERT_TRUE(Save(fs, "/s/scythe.toml", s).ok());
  auto back = Load(fs, "/s/scythe.toml");
  ASSERT_TRUE(back.ok()) << back.error().message();
  // The maps are compared before the hashes because a failure here shows which setting differs,
  // while unequal hashes only show that something does.
  EXPECT_EQ(Flatten(back->snapshot.profile), Flatten(s.snapshot.profile));
  EXPECT_EQ(Hash(Flatten(back->snapshot.profile)), Hash(Flatten(s.snapshot.profile)));
}

// The same raw lines hash alike whether the profile file has LF line
// breaks, Windows line breaks (as an editor there may leave it) or writes
// them as escapes in a one-line string.
TEST(Flatten, RawLinesHashAlikeWhateverTheFileLineBreaks) {
  // TOML drops the line break right after the opening quotes, so the raw text begins with
  // vid_maxfps, just as in the escaped form.
  const std::string lf =
      "schema_version = 1\nname = \"w\"\n[mouse]\nsensitivity = 0.1\n"
      "[engine_overrides.gzdoom]\nraw = \"\"\"\nvid_maxfps=240\nvid_fps=true\n\"\"\"\n";
  // The doubled backslashes leave the escapes for the TOML reader, so here the carriage returns
  // are part of the value itself, whatever line breaks the file has.
  const std::string escaped =
      "schema_version = 1\nname = \"w\"\n[mouse]\nsensitivity = 0.1\n"
      "[engine_overrides.gzdoom]\nraw = \"vid_maxfps=240\\r\\nvid_fps=true\\r\\n\"\n";
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll("/p", 0755).ok());
  ASSERT_TRUE(fs.WriteFile("/p/lf.toml", lf, 0644).ok());
  // Every line break in the file becomes CRLF, those inside the raw block included.
  ASSERT_TRUE(fs.WriteFile("/p/crlf.toml", strs::ReplaceAll(lf, "\n", "\r\n"), 0644).ok());
  ASSERT_TRUE(fs.WriteFile("/p/escaped.toml", escaped, 0644).ok());
  std::string want;
  for (const char* name : {"lf", "crlf", "escaped"}) {
    auto p = profiles::Resolve(fs, "/p", name);
    ASSERT_TRUE(p.ok()) << p.error().message();
    const std::string got = Hash(Flatten(*p));
    // The hash of the first file becomes the one that the other two must match; no fixed digest is
    // used, so a change in the built-in settings does not break the test.
    if (want.empty()) want = got;
    EXPECT_EQ(got, want) << name;
  }
}

}  // namespace
}  // namespace gorvik::sessions
