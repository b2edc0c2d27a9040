// Reading DSDA-Doom settings back into the profile settings they are
// rendered from, so that a change made in-game can be kept.
#include <optional>

#include "client/internal/engines/dsda/dsda.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {
namespace {

using Value = std::optional<std::string>;

Value Flag(std::string_view v) {
  if (v == "0") return std::string("false");
  if (v == "1") return std::string("true");
  return std::nullopt;
}

Value Whole(std::string_view v) {
  long long n = 0;
  if (v.empty() || (v.size() > 1 && v.front() == '0') || !strs::ParseInt(v, &n)) return std::nullopt;
  return std::to_string(n);
}

Value Text(std::string_view v) {
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::nullopt;
  return std::string(v.substr(1, v.size() - 2));
}

Value DeathUse(std::string_view v) {
  if (v == "0") return std::string("default");
  if (v == "1") return std::string("nothing");
  if (v == "2") return std::string("reload");
  return std::nullopt;
}

Value Crosshair(std::string_view v) {
  if (v == "0") return std::string("off");
  return Whole(v);
}

// The key name of a binding's first input profile ("key mouse joystick |
// ..."), as the profile's [keys] table names it.
Value KeyName(std::string_view v) {
  const std::vector<std::string> slot = strs::Fields(v.substr(0, v.find('|')));
  if (slot.size() < 2) return std::nullopt;
  long long key = 0, mouse = -1;
  if (!strs::ParseInt(slot[0], &key) || !strs::ParseInt(slot[1], &mouse)) return std::nullopt;
  // The names the renderer knows: letters, digits and these.
  constexpr std::pair<int, std::string_view> kNamed[] = {
      {32, "space"}, {13, "enter"}, {9, "tab"},    {27, "esc"},    {182, "shift"}, {157, "ctrl"}, {184, "alt"},
      {173, "up"},   {175, "down"}, {172, "left"}, {174, "right"}, {44, ","},      {46, "."}};
  if (key > 0) {
    if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
    for (const auto& [code, name] : kNamed)
      if (code == key) return std::string(name);
    return std::nullopt;
  }
  if (mouse >= 0 && mouse <= 2) return Sprintf("mouse%d", mouse + 1);
  return std::nullopt;
}

struct Back {
  std::string_view key;
  std::string_view setting;
  Value (*value)(std::string_view);
};

// Configuration key -> the profile setting that renders it, and the
// profile's value of a configuration value.
constexpr Back kBack[] = {
    {"screen_resolution", "video.resolution", Text},
    {"use_fullscreen", "video.fullscreen", Flag},
    {"render_vsync", "video.vsync", Flag},
    {"gl_render_fov", "video.fov", Whole},
    {"mouse_sensitivity_horiz", "mouse.sensitivity", Whole},
    {"mouse_sensitivity_mlook", "mouse.sensitivity", Whole},
    {"dsda_mouse_acceleration", "mouse.acceleration", Whole},
    {"movement_mouseinvert", "mouse.invert_y", Flag},
    {"movement_vertmouse", "mouse.movement", Flag},
    {"sfx_volume", "audio.sfx_volume", Whole},
    {"music_volume", "audio.music_volume", Whole},
    {"autorun", "gameplay.autorun", Flag},
    {"allow_freelook", "gameplay.freelook", Flag},
    {"hudadd_crosshair", "gameplay.crosshair", Crosshair},
    {"dsda_allow_jumping", "gameplay.jump", Flag},
    {"dsda_always_pistol_start", "gameplay.pistol_start", Flag},
    {"dsda_pistol_start", "gameplay.pistol_start", Flag},
    {"dsda_config_auto_save", "gameplay.autosave_on_level_start", Flag},
    {"dsda_death_use_action", "gameplay.death_use_action", DeathUse},
    {"dsda_auto_key_frame_interval", "rewind.interval_seconds", Whole},
};

}  // namespace

std::optional<ConfigLayering::ProfileValue> Engine::ProfileValueOf(std::string_view key, std::string_view value) const {
  for (const Back& b : kBack) {
    if (b.key != key) continue;
    if (Value v = b.value(value)) return ProfileValue{std::string(b.setting), *v};
    return std::nullopt;
  }
  // A binding: the action the profile's [keys] table renders into it.
  const std::string setting = ProfileSettingOf(key);
  if (strs::HasPrefix(setting, "keys.")) {
    if (Value v = KeyName(value)) return ProfileValue{setting, *v};
  }
  return std::nullopt;
}

std::string Engine::OverrideLine(std::string_view key, std::string_view value) const {
  return std::string(key) + " " + std::string(value);
}

}  // namespace gorvik::engines::dsda
