// The engine-neutral settings profile. Optional values distinguish "not
// stated" from "set", so a layer only changes what it states.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gorvik::profiles {

struct Video {
  std::string resolution;  // "WxH"; empty = not set
  std::optional<bool> fullscreen;
  std::optional<bool> vsync;
  std::optional<long long> fov;
  std::optional<double> gamma;
  std::optional<bool> texture_filtering;
  std::optional<long long> ui_scale;
  bool operator==(const Video&) const = default;
};

struct Mouse {
  std::optional<double> sensitivity;
  std::optional<bool> invert_y;
  std::optional<double> acceleration;
  std::optional<bool> movement;
  bool operator==(const Mouse&) const = default;
};

struct Audio {
  std::optional<long long> music_volume;
  std::optional<long long> sfx_volume;
  std::optional<double> quiet_plasma;  // 0.0 (silent) to 1.0 (unchanged)
  bool operator==(const Audio&) const = default;
};

struct Gameplay {
  std::string crosshair;  // empty = not set
  std::optional<bool> autoaim;
  std::optional<bool> autorun;
  std::optional<bool> freelook;
  std::optional<bool> jump;
  std::optional<bool> crouch;
  std::optional<bool> pistol_start;
  std::string weapon_switch;  // empty = not set
  std::string hud_style;      // empty = not set
  std::optional<bool> autosave_on_level_start;
  std::string death_use_action;  // "default", "nothing", "reload"; empty = not set
  bool operator==(const Gameplay&) const = default;
};

struct HUD {
  std::string stat_totals;  // "smart", "always", "off"; empty = not set
  bool operator==(const HUD&) const = default;
};

struct Rewind {
  std::optional<long long> interval_seconds;  // 1 to 600
  bool operator==(const Rewind&) const = default;
};

struct EngineOverride {
  std::string raw;  // lines in the engine's own configuration syntax
  bool operator==(const EngineOverride&) const = default;
};

struct Profile {
  long long schema_version = 0;
  std::string name;
  std::vector<std::string> extends;
  std::vector<std::string> applies_to;
  Video video;
  Mouse mouse;
  Audio audio;
  Gameplay gameplay;
  HUD hud;
  Rewind rewind;
  std::map<std::string, std::string> keys;                 // action -> key name
  std::map<std::string, EngineOverride> engine_overrides;  // engine id -> block
  bool operator==(const Profile&) const = default;
};

// The canonical action names, in order.
const std::vector<std::string>& CanonicalKeyActions();

}  // namespace gorvik::profiles
