// Reading GZDoom ini settings back into the profile settings they are
// rendered from, so that a change made in-game can be kept. Keys come as the
// diff names them: "<section>/<key in lower case>".
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "client/internal/engines/gzdoom/gzdoom.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::gzdoom {
namespace {

using Value = std::optional<std::string>;

// Reads the whole trimmed text as a finite number. strtod stops at the first character it cannot
// use, so end must reach the end of s: "0.8x" is refused, and isfinite turns away inf and nan. The
// copy gives strtod the terminating NUL that a string_view lacks.
std::optional<double> Real(std::string_view v) {
  const std::string s(strs::TrimSpace(v));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

// Any other text gives nothing, so an unclear value is not adopted. The text is not trimmed here;
// ProfileValueOf has done that.
Value Bool(std::string_view v) {
  if (strs::EqualFoldASCII(v, "true") || v == "1") return std::string("true");
  if (strs::EqualFoldASCII(v, "false") || v == "0") return std::string("false");
  return std::nullopt;
}

Value Whole(std::string_view v) {
  long long n = 0;
  if (!strs::ParseInt(strs::TrimSpace(v), &n)) return std::nullopt;
  return std::to_string(n);
}

// The profile's sensitivity is GZDoom's times 20.
Value Sensitivity(std::string_view v) {
  auto d = Real(v);
  if (!d) return std::nullopt;
  // Rounding to three decimals removes the noise of a stored float: 0.5999999046325684 times 20 is
  // 11.999998..., which becomes 12 and is written as "12".
  const double s = std::round(*d * 20.0 * 1000.0) / 1000.0;
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, s);  // the shortest text that reads back the same
  return std::string(buf, r.ptr);
}

// GZDoom volumes run from 0 to 1, the profile's from 0 to 15.
Value Volume(std::string_view v) {
  auto d = Real(v);
  // Values outside the range are refused, not clamped.
  if (!d || *d < 0 || *d > 1) return std::nullopt;
  // The nearest of the 16 steps is taken, halves going up: 0.8 gives 12, and 0.5 gives 7.5 and so
  // 8.
  return std::to_string(std::lround(*d * 15.0));
}

// Two filter modes have a profile value. Others, such as "6", give nothing instead of being forced
// to true or false.
Value TextureFilter(std::string_view v) {
  if (v == "0") return std::string("false");
  if (v == "4") return std::string("true");
  return std::nullopt;
}

// Compares as a number, so "1" and "1.0" both read as true; a factor in between, such as 0.5, has
// no on/off form and gives nothing.
Value Movement(std::string_view v) {
  auto d = Real(v);
  if (!d || (*d != 0 && *d != 1)) return std::nullopt;
  return std::string(*d == 1 ? "true" : "false");
}

// 0 saves on entering a level; 1 and 2 do not.
Value Autosave(std::string_view v) {
  if (v == "0") return std::string("true");
  if (v == "1" || v == "2") return std::string("false");
  return std::nullopt;
}

// One console variable, the profile setting it feeds, and the converter between them. The
// converter returns nothing when the profile cannot express the value.
struct Back {
  std::string_view key;
  std::string_view setting;
  Value (*value)(std::string_view);
};

// Keys must be in lower case, since they are compared exactly with the lower-case names the diff
// supplies.
constexpr Back kBack[] = {
    {"vid_fullscreen", "video.fullscreen", Bool},
    {"vid_vsync", "video.vsync", Bool},
    {"uiscale", "video.ui_scale", Whole},
    {"gl_texture_filter", "video.texture_filtering", TextureFilter},
    {"m_sensitivity_x", "mouse.sensitivity", Sensitivity},
    {"invertmouse", "mouse.invert_y", Bool},
    {"m_forward", "mouse.movement", Movement},
    {"snd_sfxvolume", "audio.sfx_volume", Volume},
    {"snd_musicvolume", "audio.music_volume", Volume},
    {"cl_run", "gameplay.autorun", Bool},
    {"freelook", "gameplay.freelook", Bool},
    {"disableautosave", "gameplay.autosave_on_level_start", Autosave},
};

// GZDoom command -> the profile's action, and GZDoom key name -> the
// profile's key name, for the bindings the renderer writes.
constexpr std::pair<std::string_view, std::string_view> kActions[] = {
    {"+forward", "move_forward"},
    {"+back", "move_back"},
    {"+moveleft", "strafe_left"},
    {"+moveright", "strafe_right"},
    {"+left", "turn_left"},
    {"+right", "turn_right"},
    {"+speed", "run"},
    {"+strafe", "strafe_modifier"},
    {"+jump", "jump"},
    {"+crouch", "crouch"},
    {"+attack", "fire"},
    {"+altattack", "alt_fire"},
    {"+use", "use"},
    {"+reload", "reload"},
    {"weapprev", "weapon_prev"},
    {"weapnext", "weapon_next"},
    {"slot 1", "weapon_1"},
    {"slot 2", "weapon_2"},
    {"slot 3", "weapon_3"},
    {"slot 4", "weapon_4"},
    {"slot 5", "weapon_5"},
    {"slot 6", "weapon_6"},
    {"slot 7", "weapon_7"},
    {"togglemap", "automap_toggle"},
    {"screenshot", "screenshot"},
};
// Matched exactly, so the left column is in lower case too. Letters and digits need no row because
// Binding takes them as they are.
constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
    {"space", "space"},
    {"enter", "enter"},
    {"tab", "tab"},
    {"escape", "esc"},
    {"shift", "shift"},
    {"ctrl", "ctrl"},
    {"alt", "alt"},
    {"uparrow", "up"},
    {"downarrow", "down"},
    {"leftarrow", "left"},
    {"rightarrow", "right"},
    {"mouse1", "mouse1"},
    {"mouse2", "mouse2"},
    {"mouse3", "mouse3"},
    {",", ","},
    {".", "."},
};

// Turns a binding round: the ini maps key to command, the profile action to key, so "w" with
// "+forward" becomes "keys.move_forward" = "w". Nothing comes back unless both sides are known.
std::optional<ConfigLayering::ProfileValue> Binding(std::string_view key, std::string_view command) {
  std::string name;
  if (key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9'))) {
    name = std::string(key);
  }
  for (const auto& [gz, ours] : kKeys)
    if (gz == key) name = std::string(ours);
  // Keys without a profile name, such as f5, end here, as do repeated keys, whose names carry a
  // "#n" suffix.
  if (name.empty()) return std::nullopt;
  for (const auto& [gz, action] : kActions) {
    // The whole command has to match, so one that chains several actions is not adopted.
    if (strs::EqualFoldASCII(gz, strs::TrimSpace(command))) {
      return ConfigLayering::ProfileValue{"keys." + std::string(action), name};
    }
  }
  return std::nullopt;
}

// "Doom.Bindings/w" -> {"Doom.Bindings", "w"}.
std::pair<std::string_view, std::string_view> Split(std::string_view key) {
  // The parts are views into key and are valid as long as its text is. Without a slash the section
  // is empty, which neither of the callers accepts.
  const auto slash = key.rfind('/');
  if (slash == std::string_view::npos) return {"", key};
  return {key.substr(0, slash), key.substr(slash + 1)};
}

// Tells whether a section holds console variables. The per-game sections are matched by their
// ending, so "Doom.ConsoleVariables" and the same section of another game both pass.
bool CvarSection(std::string_view section) {
  return strs::HasPrefix(section, "GlobalSettings") || strs::HasSuffix(section, ".ConsoleVariables") ||
         strs::HasSuffix(section, ".Player") || strs::HasSuffix(section, ".LocalServerInfo");
}

}  // namespace

std::optional<ConfigLayering::ProfileValue> Engine::ProfileValueOf(std::string_view key, std::string_view value) const {
  const auto [section, name] = Split(key);
  // The dot is part of the match: "Doom.AutomapBindings" does not end in ".Bindings", so automap
  // keys are not taken for game keys.
  if (strs::HasSuffix(section, ".Bindings") && !strs::HasSuffix(section, ".DoubleBindings")) {
    return Binding(name, value);
  }
  if (!CvarSection(section)) return std::nullopt;
  for (const Back& b : kBack) {
    if (b.key != name) continue;
    // Trimming here lets Bool, TextureFilter and Autosave compare the text directly. A known key
    // whose value does not convert gives nothing, and the setting is left alone.
    if (Value v = b.value(strs::TrimSpace(value))) return ProfileValue{std::string(b.setting), *v};
    return std::nullopt;
  }
  return std::nullopt;
}

std::string Engine::OverrideLine(std::string_view key, std::string_view value) const {
  // An override block holds console variables only; bindings and other
  // sections stay as the ini has them.
  const auto [section, name] = Split(key);
  // A '#' marks the n-th repeat of a key in the parsed ini, not a variable's real name, so it
  // cannot be written as a setting. An empty result means there is no line to add.
  if (!CvarSection(section) || name.find('#') != std::string_view::npos) return "";
  return std::string(name) + "=" + std::string(value);
}

}  // namespace gorvik::engines::gzdoom
