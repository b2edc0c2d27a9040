// Rendering a resolved profile into gzdoom_portable.ini.
#include <algorithm>
#include <array>
#include <utility>

#include "client/internal/engines/common/crosshair.h"
#include "client/internal/engines/gzdoom/ini.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::gzdoom {
namespace {

using profiles::Profile;
using Lines = std::vector<std::string>;

// Profile action -> GZDoom console command.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> gzdoomBindings = {{
    {"move_forward", "+forward"},
    {"move_back", "+back"},
    {"strafe_left", "+moveleft"},
    {"strafe_right", "+moveright"},
    {"turn_left", "+left"},
    {"turn_right", "+right"},
    {"run", "+speed"},
    {"strafe_modifier", "+strafe"},
    {"jump", "+jump"},
    {"crouch", "+crouch"},
    {"fire", "+attack"},
    {"alt_fire", "+altattack"},
    {"use", "+use"},
    {"reload", "+reload"},
    {"weapon_prev", "weapprev"},
    {"weapon_next", "weapnext"},
    {"weapon_1", "slot 1"},
    {"weapon_2", "slot 2"},
    {"weapon_3", "slot 3"},
    {"weapon_4", "slot 4"},
    {"weapon_5", "slot 5"},
    {"weapon_6", "slot 6"},
    {"weapon_7", "slot 7"},
    {"automap_toggle", "togglemap"},
    {"screenshot", "screenshot"},
}};

// Profile key name -> GZDoom key name; letters and digits are added as
// themselves by gzdoomKeyName().
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kNamedKeys = {{
    {"space", "Space"},
    {"enter", "Enter"},
    {"tab", "Tab"},
    {"esc", "Escape"},
    {"shift", "Shift"},
    {"ctrl", "Ctrl"},
    {"alt", "Alt"},
    {"up", "UpArrow"},
    {"down", "DownArrow"},
    {"left", "LeftArrow"},
    {"right", "RightArrow"},
    {"mouse1", "Mouse1"},
    {"mouse2", "Mouse2"},
    {"mouse3", "Mouse3"},
    // GZDoom's own names for these keys are the characters themselves.
    {",", ","},
    {".", "."},
}};

const std::map<std::string, std::string, std::less<>>& GZDoomKeyName() {
  static const auto* table = [] {
    auto* m = new std::map<std::string, std::string, std::less<>>();
    for (char c = 'a'; c <= 'z'; ++c) m->emplace(std::string(1, c), std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) m->emplace(std::string(1, c), std::string(1, c));
    for (const auto& [from, to] : kNamedKeys) m->emplace(from, to);
    return m;
  }();
  return *table;
}

const std::string_view* CommandFor(std::string_view action) {
  for (const auto& [a, command] : gzdoomBindings) {
    if (a == action) return &command;
  }
  return nullptr;
}

// A switch written as key=<on> or key=<off>; nothing when absent.
void Switch(Lines& out, const std::optional<bool>& v, std::string_view key, std::string_view on, std::string_view off) {
  if (v) out.push_back(Sprintf("%s=%s", key, *v ? on : off));
}

void Bool(Lines& out, const std::optional<bool>& v, std::string_view key) { Switch(out, v, key, "true", "false"); }

// GZDoom volumes run from 0 to 1; the profile's from 0 to 15.
void Volume(Lines& out, const std::optional<long long>& v, std::string_view key) {
  if (v) out.push_back(Sprintf("%s=%.4f", key, std::min(static_cast<double>(*v) / 15.0, 1.0)));
}

void WindowSize(Lines& out, const Profile& p) {
  auto res = ParseResolution(p.video.resolution);
  if (!res) return;
  out.push_back(Sprintf("vid_defwidth=%d", res->width));
  out.push_back(Sprintf("vid_defheight=%d", res->height));
  if (p.video.fullscreen.value_or(false)) return;
  out.push_back("win_x=100");
  out.push_back("win_y=100");
  out.push_back(Sprintf("win_w=%d", res->width));
  out.push_back(Sprintf("win_h=%d", res->height));
}

void Crosshair(Lines& out, const Profile& p) {
  auto d = common::ResolveCrosshair(p.gameplay.crosshair, p.gameplay.freelook);
  if (!d.write) return;
  if (!d.enabled) {
    out.push_back("crosshairon=false");
    return;
  }
  out.push_back("crosshairon=true");
  out.push_back(Sprintf("crosshair=%d", d.style > 0 ? d.style : 7));
}

// The [GlobalSettings] lines, one writer per profile setting, in file order.
using Writer = void (*)(Lines&, const Profile&);
constexpr Writer kGlobalSettings[] = {
    [](Lines& o, const Profile& p) { Bool(o, p.video.fullscreen, "vid_fullscreen"); },
    [](Lines& o, const Profile& p) { Bool(o, p.video.vsync, "vid_vsync"); },
    WindowSize,
    [](Lines& o, const Profile& p) {
      if (p.video.ui_scale) o.push_back(Sprintf("uiscale=%d", *p.video.ui_scale));
    },
    [](Lines& o, const Profile& p) { Switch(o, p.video.texture_filtering, "gl_texture_filter", "4", "0"); },
    [](Lines& o, const Profile& p) {
      if (!p.mouse.sensitivity) return;
      const double s = *p.mouse.sensitivity / 20.0;
      o.push_back(Sprintf("m_sensitivity_x=%.3f", s));
      o.push_back(Sprintf("m_sensitivity_y=%.3f", s));
    },
    [](Lines& o, const Profile& p) { Bool(o, p.mouse.invert_y, "invertmouse"); },
    [](Lines& o, const Profile& p) { Switch(o, p.mouse.movement, "m_forward", "1", "0"); },
    [](Lines& o, const Profile& p) { Volume(o, p.audio.sfx_volume, "snd_sfxvolume"); },
    [](Lines& o, const Profile& p) { Volume(o, p.audio.music_volume, "snd_musicvolume"); },
    [](Lines& o, const Profile& p) { Bool(o, p.gameplay.autorun, "cl_run"); },
    [](Lines& o, const Profile& p) { Bool(o, p.gameplay.freelook, "freelook"); },
    Crosshair,
    // 1 stops only the autosave on entering a level; 2 would stop the
    // autosaves maps ask for too.
    [](Lines& o, const Profile& p) { Switch(o, p.gameplay.autosave_on_level_start, "disableautosave", "0", "1"); },
};

// The settings GZDoom keeps per game: read from and saved to the game's
// console-variable section, which it reads after [GlobalSettings].
constexpr std::string_view kPerGame[] = {"uiscale", "crosshairon", "crosshair"};

bool PerGame(std::string_view line) {
  const std::string_view key = line.substr(0, line.find('='));
  for (std::string_view k : kPerGame)
    if (k == key) return true;
  return false;
}

// Reads a decimal integer the way a formatted scan does: leading blanks, an
// optional sign, then at least one digit; whatever follows is ignored.
std::optional<long long> ScanInt(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  std::size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == digits) return std::nullopt;
  long long v = 0;
  if (!strs::ParseInt(s.substr(start, i - start), &v)) return std::nullopt;  // out of range
  return v;
}

}  // namespace

std::optional<Resolution> ParseResolution(std::string_view text) {
  auto parts = strs::Split(text, "x");
  if (parts.size() != 2) return std::nullopt;
  auto w = ScanInt(parts[0]);
  auto h = ScanInt(parts[1]);
  // A window needs a positive size; zero or negative sizes are not a resolution.
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  return Resolution{*w, *h};
}

std::vector<std::string> RenderBindings(const std::map<std::string, std::string>& keys) {
  std::vector<std::pair<std::string, std::string_view>> pairs;
  for (const auto& [action, key] : keys) {
    const std::string_view* command = CommandFor(action);
    if (command == nullptr) continue;
    auto name = GZDoomKeyName().find(strs::ToLower(key));
    if (name == GZDoomKeyName().end()) continue;
    pairs.emplace_back(name->second, *command);
  }
  std::sort(pairs.begin(), pairs.end());
  Lines out;
  for (const auto& [key, command] : pairs) out.push_back(Sprintf("%s=%s", key, command));
  return out;
}

std::string RenderIni(const Profile& p) {
  std::string out = "# Generated by Gorvik. Do not edit by hand.\n\n[GlobalSettings]\n";
  Lines lines;
  for (Writer w : kGlobalSettings) w(lines, p);
  Lines perGame;
  for (const auto& l : lines) {
    if (PerGame(l)) {
      perGame.push_back(l);
    } else {
      out += l + "\n";
    }
  }
  if (!perGame.empty()) {
    out += "\n[Doom.ConsoleVariables]\n";
    for (const auto& l : perGame) out += l + "\n";
  }

  auto bindings = RenderBindings(p.keys);
  if (!bindings.empty()) {
    out += "\n[Doom.Bindings]\n";
    for (const auto& l : bindings) out += l + "\n";
  }

  auto it = p.engine_overrides.find("gzdoom");
  if (it != p.engine_overrides.end() && !strs::TrimSpace(it->second.raw).empty()) {
    out += "\n[GlobalSettings.Unknown]\n# engine_overrides.gzdoom.raw\n";
    out += strs::TrimRight(it->second.raw, "\n");
    out += "\n";
  }
  return out;
}

}  // namespace gorvik::engines::gzdoom
