#include "client/internal/sessions/flatten.h"

#include <string_view>

#include "client/internal/profiles/fields.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::sessions {
namespace {

std::string Print(const std::string& v) { return v; }
std::string Print(bool v) { return v ? "true" : "false"; }
std::string Print(long long v) { return std::to_string(v); }
// Shortest round-trip digits, exponent form below 1e-4 and from 1e6 up.
std::string Print(double v) { return FormatFloat(v); }
template <class T>
std::string Print(const std::optional<T>& v) {
  return Print(*v);
}

// Adds "<section>.<key>" for every setting of the section that is stated.
// The section's fields come from the profile's own field table, so the flat
// keys are exactly its TOML table and key names.
template <class S>
void AddSection(FlatSettings& out, std::string_view section, const S& s) {
  profiles::fields::Visit(s, [&](const char* key, const auto& v) {
    if (profiles::fields::IsSet(v)) out[std::string(section) + "." + key] = Print(v);
  });
}

}  // namespace

FlatSettings Flatten(const profiles::Profile& p) {
  FlatSettings out;
  AddSection(out, "video", p.video);
  AddSection(out, "mouse", p.mouse);
  AddSection(out, "audio", p.audio);
  AddSection(out, "gameplay", p.gameplay);
  AddSection(out, "hud", p.hud);
  AddSection(out, "rewind", p.rewind);
  for (const auto& [action, key] : p.keys) {
    if (!key.empty()) out["keys." + action] = key;
  }
  for (const auto& [engine, block] : p.engine_overrides) {
    if (!strs::TrimSpace(block.raw).empty())
      out["engine_overrides." + engine + ".raw"] = strs::ReplaceAll(block.raw, "\r\n", "\n");
  }
  return out;
}

std::string Hash(const FlatSettings& flat) {
  digest::Sha256 h;
  for (const auto& [key, value] : flat) {  // std::map: ascending byte order
    h.Update(key);
    h.Update("=");
    h.Update(value);
    h.Update("\n");
  }
  return h.HexFinal();
}

}  // namespace gorvik::sessions
