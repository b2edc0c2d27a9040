// The settings sections of a profile as tables of (TOML key, member), in
// record order. Decoding, encoding and merging walk these tables, so a new
// setting is one line here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "client/internal/profiles/profile.h"

namespace gorvik::profiles::fields {

template <class S>
struct Field {
  const char* key;
  std::variant<std::string S::*, std::optional<bool> S::*, std::optional<long long> S::*, std::optional<double> S::*>
      member;
};

inline constexpr Field<Video> kVideo[] = {
    {"resolution", &Video::resolution}, {"fullscreen", &Video::fullscreen},
    {"vsync", &Video::vsync},           {"fov", &Video::fov},
    {"gamma", &Video::gamma},           {"texture_filtering", &Video::texture_filtering},
    {"ui_scale", &Video::ui_scale},
};

inline constexpr Field<Mouse> kMouse[] = {
    {"sensitivity", &Mouse::sensitivity},
    {"invert_y", &Mouse::invert_y},
    {"acceleration", &Mouse::acceleration},
    {"movement", &Mouse::movement},
};

inline constexpr Field<Audio> kAudio[] = {
    {"music_volume", &Audio::music_volume},
    {"sfx_volume", &Audio::sfx_volume},
    {"quiet_plasma", &Audio::quiet_plasma},
};

inline constexpr Field<Gameplay> kGameplay[] = {
    {"crosshair", &Gameplay::crosshair},
    {"autoaim", &Gameplay::autoaim},
    {"autorun", &Gameplay::autorun},
    {"freelook", &Gameplay::freelook},
    {"jump", &Gameplay::jump},
    {"crouch", &Gameplay::crouch},
    {"pistol_start", &Gameplay::pistol_start},
    {"weapon_switch", &Gameplay::weapon_switch},
    {"hud_style", &Gameplay::hud_style},
    {"autosave_on_level_start", &Gameplay::autosave_on_level_start},
    {"death_use_action", &Gameplay::death_use_action},
};

inline constexpr Field<HUD> kHUD[] = {
    {"stat_totals", &HUD::stat_totals},
};

inline constexpr Field<Rewind> kRewind[] = {
    {"interval_seconds", &Rewind::interval_seconds},
};

template <class S>
std::span<const Field<S>> Of();
template <>
inline std::span<const Field<Video>> Of<Video>() {
  return kVideo;
}
template <>
inline std::span<const Field<Mouse>> Of<Mouse>() {
  return kMouse;
}
template <>
inline std::span<const Field<Audio>> Of<Audio>() {
  return kAudio;
}
template <>
inline std::span<const Field<Gameplay>> Of<Gameplay>() {
  return kGameplay;
}
template <>
inline std::span<const Field<HUD>> Of<HUD>() {
  return kHUD;
}
template <>
inline std::span<const Field<Rewind>> Of<Rewind>() {
  return kRewind;
}

// Whether a value is stated: texts when not empty, optionals when set.
inline bool IsSet(const std::string& v) { return !v.empty(); }
template <class T>
bool IsSet(const std::optional<T>& v) {
  return v.has_value();
}

// Calls fn(key, member value) for each field of s, in record order.
template <class S, class Fn>
void Visit(S& s, Fn&& fn) {
  using Plain = std::remove_const_t<S>;
  for (const Field<Plain>& f : Of<Plain>()) {
    std::visit([&](auto m) { fn(f.key, s.*m); }, f.member);
  }
}

// Whether no field of s is stated.
template <class S>
bool Empty(const S& s) {
  bool empty = true;
  Visit(s, [&](const char*, const auto& v) { empty = empty && !IsSet(v); });
  return empty;
}

// base with every field that overlay states taken from overlay.
template <class S>
S Merge(const S& base, const S& overlay) {
  S out = base;
  for (const Field<S>& f : Of<S>()) {
    std::visit(
        [&](auto m) {
          if (IsSet(overlay.*m)) out.*m = overlay.*m;
        },
        f.member);
  }
  return out;
}

}  // namespace gorvik::profiles::fields
