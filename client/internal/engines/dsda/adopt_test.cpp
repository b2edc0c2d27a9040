/*
 * Holds ProfileValueOf to being the inverse of RenderConfig: a profile is rendered, the text is
 * parsed with ParseConfig, and chosen keys must read back as the settings they came from. Literal
 * values then cover what that round trip does not reach, such as a binding written by the player
 * and values without a profile form. The last checks build override lines and pass one to
 * ValidateOverride.
 */
#include <gtest/gtest.h>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "tests/support/fakeenv.h"
#include "tests/support/memfs.h"

namespace gorvik::engines::dsda {
namespace {

using PV = ConfigLayering::ProfileValue;

// What the adapter renders reads back as the profile setting it came from.
TEST(DsdaProfileValueOf, RenderedSettingsReadBackAsTheProfileHasThem) {
  sys::MemFS fs;
  sys::FakeEnv env;
  // The host is fixed, so the outcome does not depend on the machine running the test.
  const Engine engine{fs, env, {"linux", "amd64"}};
  profiles::Profile p;
  p.video.resolution = "1920x1080";
  p.video.fullscreen = false;
  p.video.fov = 100;
  p.mouse.sensitivity = 25;
  p.audio.sfx_volume = 12;
  p.gameplay.crosshair = "2";
  p.gameplay.death_use_action = "reload";
  p.keys = {{"fire", "ctrl"}, {"use", "mouse2"}, {"move_forward", "w"}};
  auto files = engine.RenderConfig(p);
  ASSERT_TRUE(files.ok());
  // The configuration is expected to be the first file rendered.
  auto cfg = ParseConfig((*files)[0].contents);
  ASSERT_TRUE(cfg.ok());
  // Two keys carry mouse.sensitivity, and both must lead back to it. Mouse buttons count from 0 in
  // the file and from 1 in the profile, so "mouse2" is stored as button 1.
  const std::map<std::string, PV> want = {
      {"screen_resolution", {"video.resolution", "1920x1080"}},
      {"use_fullscreen", {"video.fullscreen", "false"}},
      {"gl_render_fov", {"video.fov", "100"}},
      {"mouse_sensitivity_horiz", {"mouse.sensitivity", "25"}},
      {"mouse_sensitivity_mlook", {"mouse.sensitivity", "25"}},
      {"sfx_volume", {"audio.sfx_volume", "12"}},
      {"hudadd_crosshair", {"gameplay.crosshair", "2"}},
      {"dsda_death_use_action", {"gameplay.death_use_action", "reload"}},
      {"input_fire", {"keys.fire", "ctrl"}},
      {"input_use", {"keys.use", "mouse2"}},
      {"input_forward", {"keys.move_forward", "w"}},
  };
  for (const auto& [key, pv] : want) {
    // Stops before at(), which would throw on a missing key.
    ASSERT_TRUE(cfg->contains(key)) << key;
    EXPECT_EQ(engine.ProfileValueOf(key, cfg->at(key)), pv) << key << " " << cfg->at(key);
  }
  // A player's own binding line (three input profiles) reads its first key.
  EXPECT_EQ(engine.ProfileValueOf("input_fire", "157 0 22 | 157 0 22 | 0 -1 -1"), (PV{"keys.fire", "ctrl"}));
  // Values with no profile form, and keys no profile setting renders.
  EXPECT_EQ(engine.ProfileValueOf("use_fullscreen", "2"), std::nullopt);
  // 300 is a key code, but neither a letter, a digit nor one of KeyName's named keys.
  EXPECT_EQ(engine.ProfileValueOf("input_fire", "300 -1 -1 | 0 -1 -1 | 0 -1 -1"), std::nullopt);
  // The key is not in kBack, and the binding branch yields nothing for it either.
  EXPECT_EQ(engine.ProfileValueOf("mapcolor_back", "247"), std::nullopt);
  // Zero becomes "off" before the whole-number reading could return it as "0".
  EXPECT_EQ(engine.ProfileValueOf("hudadd_crosshair", "0"), (PV{"gameplay.crosshair", "off"}));
  // The quotes belong to the value; OverrideLine adds only the space.
  EXPECT_EQ(engine.OverrideLine("videomode", "\"Software\""), "videomode \"Software\"");
  EXPECT_TRUE(engine.ValidateOverride(engine.OverrideLine("mapcolor_back", "247")).ok());
}

}  // namespace
}  // namespace gorvik::engines::dsda
