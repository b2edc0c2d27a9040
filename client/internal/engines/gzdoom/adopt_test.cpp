/*
 * Checks both ways of keeping a changed ini value: as a profile setting through ProfileValueOf, or
 * as a raw line through OverrideLine. The rows cover scaled numbers, inverted flags, key bindings
 * and entries that must give nothing.
 */
#include <gtest/gtest.h>

#include "client/internal/engines/gzdoom/gzdoom.h"
#include "tests/support/memfs.h"

namespace gorvik::engines::gzdoom {
namespace {

using PV = ConfigLayering::ProfileValue;

// Keys as the settings diff names them: "<section>/<key>".
TEST(GZDoomProfileValueOf, CvarsAndBindingsReadBackAsTheProfileHasThem) {
  sys::MemFS fs;
  // The constructor without an HTTP client is enough, since neither method under test uses the
  // network.
  const Engine engine{fs};
  // Both scaled rows end at 12: 0.5999999046325684 times 20 after rounding, and 0.8 times 15. The
  // automap row has a known key but the wrong section.
  const struct {
    const char* key;
    const char* value;
    std::optional<PV> want;
  } cases[] = {
      {"GlobalSettings/vid_fullscreen", "false", PV{"video.fullscreen", "false"}},
      {"GlobalSettings/m_sensitivity_x", "0.5999999046325684", PV{"mouse.sensitivity", "12"}},
      {"GlobalSettings/snd_sfxvolume", "0.8", PV{"audio.sfx_volume", "12"}},
      {"GlobalSettings/disableautosave", "1", PV{"gameplay.autosave_on_level_start", "false"}},
      {"Doom.ConsoleVariables/uiscale", "2", PV{"video.ui_scale", "2"}},
      {"GlobalSettings/gl_texture_filter", "6", std::nullopt},
      {"Doom.Bindings/w", "+forward", PV{"keys.move_forward", "w"}},
      {"Doom.Bindings/uparrow", "+forward", PV{"keys.move_forward", "up"}},
      {"Doom.Bindings/mouse1", "+attack", PV{"keys.fire", "mouse1"}},
      {"Doom.Bindings/f5", "menu_load", std::nullopt},
      {"Doom.AutomapBindings/w", "+am_panup", std::nullopt},
      {"GlobalSettings/vid_maxfps", "200", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(engine.ProfileValueOf(c.key, c.value), c.want) << c.key;
  // vid_maxfps has no profile setting, as the last row shows, yet it is a console variable and so
  // can still be kept as an override.
  EXPECT_EQ(engine.OverrideLine("GlobalSettings/vid_maxfps", "200"), "vid_maxfps=200");
  EXPECT_EQ(engine.OverrideLine("Doom.ConsoleVariables/r_fakecontrast", "0"), "r_fakecontrast=0");
  EXPECT_EQ(engine.OverrideLine("Doom.Bindings/f5", "menu_load"), "");
  // Refused twice over: the section holds no console variables, and "#2" marks a repeated key.
  EXPECT_EQ(engine.OverrideLine("Doom.FileSearch.Directories/path#2", "/x"), "");
}

}  // namespace
}  // namespace gorvik::engines::gzdoom
