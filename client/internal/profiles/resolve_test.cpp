/*
 * Exercises how a named profile is built up from layers: built-in defaults at the bottom, then
 * parents named in extends, then the file itself. The fixture's tests write small TOML files into
 * an in-memory file system, resolve one by name and compare the result with the built-in profile
 * plus the expected changes. BuiltinLayerHoldsTheDefaults pins that baseline with literal values,
 * so the other tests can lean on it. The last two tests call the merge and engine-matching
 * functions directly, without files.
 */
#include "client/internal/profiles/resolve.h"

#include <gtest/gtest.h>

#include "client/internal/profiles/file.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::profiles {
namespace {

// Put joins file names onto this directory, and the Failures test builds its expected path with
// the same Join, so the separators in the error message agree on any host.
const std::string kDir = testsupport::HostPath("/cfg/profiles");

class ResolveTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this helper only; the calling test carries on and would then fail
  // when it resolves the file.
  void Put(const std::string& file, const std::string& text) {
    ASSERT_TRUE(fs_.WriteFile(sys::filepath::Join(kDir, file), text, 0644).ok());
  }
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded with EXPECT
  // and an empty Profile is handed back instead of dereferencing an error result.
  Profile Resolved(const std::string& name) {
    auto p = Resolve(fs_, kDir, name);
    EXPECT_TRUE(p.ok()) << p.error().message();
    return p.ok() ? *p : Profile{};
  }
  Profile Builtin() {
    // The namespace is spelled out because this member hides the free function of the same name;
    // an unqualified call would recurse.
    auto b = profiles::Builtin();
    EXPECT_TRUE(b.ok()) << b.error().message();
    return b.ok() ? *b : Profile{};
  }

  // GoogleTest builds a new fixture for each test, so the directory has to be made anew and no
  // profile file carries over from one test to the next.
  void SetUp() override { ASSERT_TRUE(fs_.MkdirAll(kDir, 0755).ok()); }
  sys::MemFS fs_;
};

TEST_F(ResolveTest, BuiltinLayerHoldsTheDefaults) {
  const Profile b = Builtin();
  EXPECT_EQ(b.schema_version, 1);
  EXPECT_EQ(b.name, "builtin");
  EXPECT_EQ(b.applies_to, std::vector<std::string>{"*"});
  EXPECT_EQ(b.video, (Video{"", true, true, 90, std::nullopt, false, 4}));
  EXPECT_EQ(b.mouse, (Mouse{10.0, false, std::nullopt, false}));
  EXPECT_EQ(b.audio, (Audio{5, 5, 0.5}));
  EXPECT_EQ(b.gameplay, (Gameplay{"", std::nullopt, true, false, false, false, true, "", "", true, "reload"}));
  EXPECT_EQ(b.hud.stat_totals, "smart");
  EXPECT_EQ(b.rewind.interval_seconds, 3);
  // The whole map is compared, so adding, dropping or rebinding a default action fails here. The
  // values must stay distinct, because the validation tests expect the built-in profile to pass
  // the key conflict check.
  const std::map<std::string, std::string> keys = {{"move_forward", "w"},
                                                   {"move_back", "s"},
                                                   {"strafe_left", "a"},
                                                   {"strafe_right", "d"},
                                                   {"turn_left", "left"},
                                                   {"turn_right", "right"},
                                                   {"fire", "mouse1"},
                                                   {"alt_fire", "mouse2"},
                                                   {"use", "space"},
                                                   {"run", "shift"},
                                                   {"jump", "v"},
                                                   {"crouch", "c"},
                                                   {"reload", "z"},
                                                   {"weapon_1", "1"},
                                                   {"weapon_2", "2"},
                                                   {"weapon_3", "q"},
                                                   {"weapon_4", "e"},
                                                   {"weapon_5", "r"},
                                                   {"weapon_6", "f"},
                                                   {"weapon_7", "x"},
                                                   {"weapon_8", "8"},
                                                   {"weapon_9", "9"},
                                                   {"automap_toggle", "tab"},
                                                   {"exhud_toggle", "i"},
                                                   {"rewind", ","}};
  EXPECT_EQ(b.keys, keys);
  // Both blocks end in a line feed and are compared byte for byte; the append tests below add
  // their own lines directly after this text.
  EXPECT_EQ(b.engine_overrides.at("dsda-doom").raw,
            "videomode \"OpenGL\"\nfake_contrast_mode 2\ngl_fade_mode 1\nuncapped_framerate 1\n"
            "dsda_fps_limit 120\ndsda_show_fps 1\n");
  EXPECT_EQ(b.engine_overrides.at("gzdoom").raw,
            "sys_statsenabled49=0\nanonstats_enabled411=0\nr_fakecontrast=2\nvid_maxfps=120\nvid_fps=true\n"
            "showendoom=0\n");
  // No other engine has a built-in block, which is what lets the eternity block in the append test
  // come through on its own.
  EXPECT_EQ(b.engine_overrides.size(), 2u);
}

TEST_F(ResolveTest, DefaultTemplateResolvesToTheBuiltinValues) {
  Put("default.toml", DefaultTemplate());
  // Starting from the built-in profile and changing just the name means the template may state
  // values, but none that differ from the defaults.
  Profile want = Builtin();
  want.name = "default";
  EXPECT_EQ(Resolved("Default"), want);  // any letter case finds the file
}

TEST_F(ResolveTest, ALayerChangesOnlyWhatItStates) {
  Put("aim.toml",
      "name = \"aim\"\n[mouse]\nsensitivity = 14.0\n[gameplay]\ndeath_use_action = \"nothing\"\n"
      "[keys]\nfire = \"mouse2\"\n");
  // Comparing whole profiles also catches side effects: stating one key in [keys] must leave the
  // other default bindings in place, and setting sensitivity must not reset the rest of [mouse].
  Profile want = Builtin();
  want.name = "aim";
  want.mouse.sensitivity = 14.0;
  want.gameplay.death_use_action = "nothing";
  want.keys["fire"] = "mouse2";
  EXPECT_EQ(Resolved("aim"), want);
}

TEST_F(ResolveTest, RawLinesAppendToTheBuiltinBlock) {
  // TOML drops the line feed right after the opening quotes, so the gzdoom text starts with one
  // blank line, which the merge strips. The dsda-doom text decodes to a space, a line feed and a
  // tab, and so counts as empty.
  Put("fps.toml",
      "name = \"fps\"\n[engine_overrides.gzdoom]\nraw = \"\"\"\n\nvid_maxfps=240\n\"\"\"\n"
      "[engine_overrides.dsda-doom]\nraw = \" \\n\\t\"\n[engine_overrides.eternity]\nraw = \"x=1\"\n");
  const Profile p = Resolved("fps");
  const Profile b = Builtin();
  // The built-in vid_maxfps=120 stays in the block and the new vid_maxfps=240 follows it; lines
  // are appended, not matched up by setting name.
  EXPECT_EQ(p.engine_overrides.at("gzdoom").raw, b.engine_overrides.at("gzdoom").raw + "vid_maxfps=240\n");
  EXPECT_EQ(p.engine_overrides.at("dsda-doom").raw, b.engine_overrides.at("dsda-doom").raw);
  // With no block underneath, the text is taken as written and gains no final line feed.
  EXPECT_EQ(p.engine_overrides.at("eternity").raw, "x=1");
}

// Profile a extends b and c, which both extend d; reaching d twice by separate paths is not a
// cycle. Resolved whole, b gives fov 101 and gamma 2.0, while c gives fov 102 and d's gamma 1.5.
// Laying b, then c, then a over the defaults leaves fov 102 and gamma 1.5.
TEST_F(ResolveTest, ExtendsLayersInOrderAndAllowsDiamonds) {
  Put("d.toml", "name = \"d\"\n[video]\nfov = 100\ngamma = 1.5\nui_scale = 1\n[audio]\nsfx_volume = 1\n");
  Put("b.toml",
      "name = \"b\"\nextends = [\"d\"]\napplies_to = [\"gzdoom\"]\n[video]\nfov = 101\ngamma = 2.0\n"
      "[engine_overrides.gzdoom]\nraw = \"from_b=1\\n\"\n");
  Put("c.toml",
      "name = \"c\"\nextends = [\"d\"]\n[video]\nfov = 102\n"
      "[engine_overrides.gzdoom]\nraw = \"from_c=1\\n\"\n");
  Put("a.toml", "schema_version = 1\nname = \"A profile\"\nextends = [\"b\", \"c\"]\n[audio]\nmusic_volume = 9\n");
  const Profile p = Resolved("a");
  // The file is looked up by its name on disk, "a", while the resulting name comes from the field
  // inside it.
  EXPECT_EQ(p.name, "A profile");
  // The parents have been folded in, so the result no longer lists them.
  EXPECT_TRUE(p.extends.empty());
  EXPECT_EQ(p.applies_to, std::vector<std::string>{"gzdoom"});  // b's, since c and a state none
  EXPECT_EQ(p.video.fov, 102);                                  // c over b
  // Each parent is resolved whole before it is laid on, so d (under c) comes
  // back over b's value.
  EXPECT_EQ(p.video.gamma, 1.5);
  EXPECT_EQ(p.video.ui_scale, 1);  // d over builtin
  EXPECT_EQ(p.audio.sfx_volume, 1);
  EXPECT_EQ(p.audio.music_volume, 9);
  // Between files the higher block replaces the lower one; the built-in
  // block stays underneath.
  EXPECT_EQ(p.engine_overrides.at("gzdoom").raw, Builtin().engine_overrides.at("gzdoom").raw + "from_c=1\n");
}

TEST_F(ResolveTest, Failures) {
  Put("a.toml", "name = \"a\"\nextends = [\"b\"]\n");
  Put("b.toml", "name = \"b\"\nextends = [\"a\"]\n");
  Put("self.toml", "name = \"self\"\nextends = [\"self\"]\n");
  Put("orphan.toml", "name = \"orphan\"\nextends = [\"gone\"]\n");
  Put("bad.toml", "name = \"bad\"\nextends = [\"broken\"]\n");
  Put("broken.toml", "[video]\nfov = \"wide\"\n");

  // The walk goes a, b, then a again, and the message names the profile that was met a second
  // time.
  auto cycle = Resolve(fs_, kDir, "a");
  ASSERT_FALSE(cycle.ok());
  EXPECT_EQ(cycle.error().message(), "profiles.Resolve: extends cycle detected at \"a\"");
  auto self = Resolve(fs_, kDir, "self");
  ASSERT_FALSE(self.ok());
  EXPECT_EQ(self.error().message(), "profiles.Resolve: extends cycle detected at \"self\"");

  // A missing parent and a missing profile must both remain recognisable as "does not exist", so
  // the error kind has to survive the recursion through extends.
  for (const char* name : {"orphan", "missing"}) {
    auto miss = Resolve(fs_, kDir, name);
    ASSERT_FALSE(miss.ok());
    EXPECT_TRUE(sys::IsNotExist(miss.error())) << miss.error().message();
  }
  auto bad = Resolve(fs_, kDir, "bad");
  ASSERT_FALSE(bad.ok());
  // The failure is reported against the parent file that could not be loaded, not against the
  // child that was asked for.
  EXPECT_EQ(bad.error().message(),
            "profiles.Load " + sys::filepath::Join(kDir, "broken.toml") + ": [video] key \"fov\": expected an integer");
}

TEST(MergeEngineAppend, Cases) {
  using Blocks = std::map<std::string, EngineOverride>;
  struct Case {
    Blocks base, overlay, want;
  };
  // Blocks are joined with exactly one line feed: "a=1\n\n" and "\n\nb=2\n" give "a=1\nb=2\n", and
  // "a=1" with "b=2" gains a separator but no final line feed. A side holding only whitespace adds
  // nothing, and engines present on one side only are copied over.
  const Case cases[] = {
      {{}, {}, {}},
      {{{"g", {"a=1\n\n"}}}, {{"g", {"\n\nb=2\n"}}}, {{"g", {"a=1\nb=2\n"}}}},
      {{{"g", {"a=1"}}}, {{"g", {"b=2"}}}, {{"g", {"a=1\nb=2"}}}},
      {{{"g", {"  \n"}}}, {{"g", {"b=2"}}}, {{"g", {"b=2"}}}},
      {{{"g", {"a=1\n"}}}, {{"g", {" \t\n"}}}, {{"g", {"a=1\n"}}}},
      {{{"g", {"a=1\n"}}}, {{"d", {"x 1\n"}}}, {{"g", {"a=1\n"}}, {"d", {"x 1\n"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(MergeEngineAppend(c.base, c.overlay), c.want);
}

TEST(AppliesToEngine, FirstMatchDecides) {
  Profile p;
  // An empty applies_to matches no engine; applying everywhere takes an explicit "*", as the
  // built-in profile has.
  EXPECT_FALSE(*AppliesToEngine(p, "gzdoom", "4.1"));
  p.applies_to = {"dsda-doom"};
  EXPECT_TRUE(*AppliesToEngine(p, "dsda-doom", "0.1"));
  EXPECT_FALSE(*AppliesToEngine(p, "gzdoom", "4.1"));
  // Engine names are compared with their letter case, unlike the profile name in the template
  // test.
  EXPECT_FALSE(*AppliesToEngine(p, "DSDA-Doom", "0.1"));
  p.applies_to = {"gzdoom >= 4.10", "dsda-doom"};
  // Version parts compare as numbers: 4.12 is at least 4.10 but 4.9 is not, although "4.9" sorts
  // after "4.10" as text.
  EXPECT_TRUE(*AppliesToEngine(p, "gzdoom", "4.12"));
  EXPECT_FALSE(*AppliesToEngine(p, "gzdoom", "4.9"));
  p.applies_to = {"gzdoom", ">= 1", "*"};
  EXPECT_TRUE(*AppliesToEngine(p, "gzdoom", "1"));  // a match before a malformed entry
  // For dsda-doom the first entry does not match, so the malformed second one is reached and
  // reported before the "*" behind it can match.
  auto bad = AppliesToEngine(p, "dsda-doom", "1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "version: unrecognised constraint syntax \">= 1\"");
}

}  // namespace
}  // namespace gorvik::profiles
