#include "client/internal/profiles/validate.h"

#include <algorithm>
#include <vector>

#include <utf8proc.h>

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::profiles {
namespace {

// Unicode lower-casing, code point by code point. strs::ToLower only covers
// ASCII and strs::Fold also rewrites letters (ß -> ss), which would change
// the key names shown in the conflict message.
std::string LowerUnicode(std::string_view s) {
  std::string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // an invalid byte stays as it is
      out += static_cast<char>(*p);
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(m));
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace

Error Validate(const Profile& p) {
  if (Error err = ValidateKeys(p.keys)) return err;
  if (Error err = ValidateGameplay(p.gameplay)) return err;
  if (Error err = ValidateHUD(p.hud)) return err;
  if (Error err = ValidateRewind(p.rewind)) return err;
  return ValidateAudio(p.audio);
}

Error ValidateKeys(const std::map<std::string, std::string>& keys) {
  std::map<std::string, std::vector<std::string>> by_key;
  for (const auto& [action, key] : keys) {
    std::string normal = LowerUnicode(strs::TrimSpace(key));
    if (!normal.empty()) by_key[std::move(normal)].push_back(action);
  }
  std::vector<std::string> conflicts;
  for (auto& [key, actions] : by_key) {
    if (actions.size() < 2) continue;
    std::sort(actions.begin(), actions.end());
    conflicts.push_back(Sprintf("%q bound to %s", key, strs::Join(actions, ", ")));
  }
  if (conflicts.empty()) return Error();
  std::sort(conflicts.begin(), conflicts.end());
  return Errorf("profile key conflicts: %s", strs::Join(conflicts, "; "));
}

Error ValidateGameplay(const Gameplay& g) {
  const std::string& v = g.death_use_action;
  if (v.empty() || v == "default" || v == "nothing" || v == "reload") return Error();
  return Errorf("profile gameplay.death_use_action: invalid value %q (want \"default\", \"nothing\", \"reload\")", v);
}

Error ValidateHUD(const HUD& h) {
  const std::string& v = h.stat_totals;
  if (v.empty() || v == "smart" || v == "always" || v == "off") return Error();
  return Errorf("profile hud.stat_totals: invalid value %q (want \"smart\", \"always\", \"off\")", v);
}

Error ValidateRewind(const Rewind& r) {
  if (!r.interval_seconds || (*r.interval_seconds >= 1 && *r.interval_seconds <= 600)) return Error();
  return Errorf("profile rewind.interval_seconds: %d out of range (want 1–600)", *r.interval_seconds);
}

Error ValidateAudio(const Audio& a) {
  // Written so that NaN fails too: it is not a loudness.
  if (!a.quiet_plasma || (*a.quiet_plasma >= 0.0 && *a.quiet_plasma <= 1.0)) return Error();
  return Errorf("profile audio.quiet_plasma: %v out of range (want 0.0–1.0)", *a.quiet_plasma);
}

}  // namespace gorvik::profiles
