/*
 * Runs PlanAdoption against a small fake reader and checks the edited profile, the reported lines
 * and the kept entries, then exercises SetSetting and SettingText directly. The fake covers each
 * route a key can take: mapped to a setting, shared by two keys, refused for one value, and
 * without an override form. Both tests work on profiles built in memory.
 */
#include "client/internal/profilemgr/adopt.h"

#include <gtest/gtest.h>

namespace gorvik::profilemgr {
namespace {

// Reads back "sens" and "sens2" (both the mouse sensitivity), "fire" (a
// binding) and "full" (0/1); writes override lines as "key value".
class Reader : public engines::ConfigLayering {
 public:
  Result<std::string> LayOver(std::string_view, std::string_view rendered) const override {
    return std::string(rendered);
  }
  std::optional<ProfileValue> ProfileValueOf(std::string_view key, std::string_view value) const override {
    if (key == "sens" || key == "sens2") return ProfileValue{"mouse.sensitivity", std::string(value)};
    if (key == "fire") return ProfileValue{"keys.fire", std::string(value)};
    // The mapping depends on the value as well as the key: "1" becomes "true", while "2" falls
    // through to nullopt and so reaches OverrideLine.
    if (key == "full" && (value == "0" || value == "1")) {
      return ProfileValue{"video.fullscreen", value == "1" ? "true" : "false"};
    }
    return std::nullopt;
  }
  std::string OverrideLine(std::string_view key, std::string_view value) const override {
    // An empty line is how a reader says the key cannot be written as an override; PlanAdoption
    // then lists it under kept.
    if (key == "binding/x") return "";
    return std::string(key) + " " + std::string(value);
  }
};

TEST(PlanAdoption, SettingsTheAdapterMapsBackAndTheRestIntoTheOverrideBlock) {
  profiles::Profile file;
  file.name = "mine";
  file.mouse.sensitivity = 10;
  // The comment and the videomode line are there to show that merging leaves unrelated lines and
  // their order alone.
  file.engine_overrides["dsda-doom"].raw = "# mine\nvideomode \"Software\"\nfps 35\n";
  const Reader r;
  const Adoption a = PlanAdoption(file, "dsda-doom", &r,
                                  {{"sens", "20"},
                                   {"sens2", "20"},
                                   {"fire", "ctrl"},
                                   {"full", "2"},  // no profile value: an override line
                                   {"fps", "60"},  // replaces the line that is there
                                   {"binding/x", "+use"}});
  EXPECT_EQ(a.profile.mouse.sensitivity, 20);
  EXPECT_EQ(a.profile.keys.at("fire"), "ctrl");
  // "fps 60" takes the place of "fps 35", while "full 2" has no line to replace and is added at
  // the end.
  EXPECT_EQ(a.profile.engine_overrides.at("dsda-doom").raw, "# mine\nvideomode \"Software\"\nfps 60\nfull 2\n");
  // Settings come first, in name order, then override lines in key order. Both sens keys gave 20,
  // so they produce a single line.
  EXPECT_EQ(a.lines,
            (std::vector<std::string>{"keys.fire = ctrl", "mouse.sensitivity = 20 (was 10)",
                                      "engine_overrides.dsda-doom: fps 60", "engine_overrides.dsda-doom: full 2"}));
  EXPECT_EQ(a.kept.size(), 1u);
  EXPECT_EQ(a.kept[0].rfind("binding/x = +use (the engine's own file keeps it", 0), 0u) << a.kept[0];

  // Two keys of one setting that disagree are kept as they are, each.
  const Adoption split = PlanAdoption(file, "dsda-doom", &r, {{"sens", "20"}, {"sens2", "25"}});
  EXPECT_EQ(split.profile.mouse.sensitivity, 10);
  EXPECT_EQ(split.lines,
            (std::vector<std::string>{"engine_overrides.dsda-doom: sens 20", "engine_overrides.dsda-doom: sens2 25"}));

  // Adopting what the profile already holds writes nothing.
  EXPECT_TRUE(PlanAdoption(a.profile, "dsda-doom", &r, {{"sens", "20"}, {"fps", "60"}}).Empty());
}

TEST(SetSetting, EveryKindOfSettingAndItsErrors) {
  profiles::Profile p;
  EXPECT_TRUE(SetSetting(p, "video.resolution", "1920x1080").ok());
  EXPECT_TRUE(SetSetting(p, "video.fullscreen", "false").ok());
  EXPECT_TRUE(SetSetting(p, "audio.sfx_volume", "12").ok());
  EXPECT_TRUE(SetSetting(p, "mouse.acceleration", "1.5").ok());
  EXPECT_TRUE(SetSetting(p, "gameplay.crosshair", "off").ok());
  EXPECT_EQ(p.video.resolution, "1920x1080");
  // The member is an optional, so this also fails if the setting was left unset instead of being
  // set to false.
  EXPECT_EQ(p.video.fullscreen, false);
  EXPECT_EQ(p.audio.sfx_volume, 12);
  EXPECT_EQ(p.mouse.acceleration, 1.5);
  EXPECT_EQ(SettingText(p, "mouse.acceleration"), "1.5");
  EXPECT_EQ(SettingText(p, "gameplay.crosshair"), "off");
  // Nothing above sets vsync, so this reads an unset optional rather than one holding false.
  EXPECT_EQ(SettingText(p, "video.vsync"), "");
  EXPECT_EQ(SetSetting(p, "video.fullscreen", "1").message(),
            "profile setting video.fullscreen: \"1\" is not true or false");
  EXPECT_EQ(SetSetting(p, "audio.sfx_volume", "x").message(),
            "profile setting audio.sfx_volume: \"x\" is not a whole number");
  // The leading 2 parses on its own; the error comes from the check that the whole text was
  // consumed.
  EXPECT_EQ(SetSetting(p, "mouse.sensitivity", "2x").message(),
            "profile setting mouse.sensitivity: \"2x\" is not a number");
  // The section exists and only the key is unknown, so the initial error of SetSetting survives
  // the field loop.
  EXPECT_EQ(SetSetting(p, "video.nope", "1").message(), "profile setting video.nope: no such setting");
}

}  // namespace
}  // namespace gorvik::profilemgr
