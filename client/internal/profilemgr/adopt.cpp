/*
 * Turns a map of engine keys and values into an edited copy of a profile, plus text saying what
 * changed. PlanAdoption first groups keys by the profile setting the reader maps them to, then
 * writes those settings through SetSetting and merges what is left over into the override block
 * with WithLine. SettingText reads a setting back as text, so old and new values are compared as
 * strings. The input profile itself is not modified.
 */
#include "client/internal/profilemgr/adopt.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>
#include <type_traits>
#include <variant>

#include "client/internal/profiles/fields.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::profilemgr {
namespace {

namespace fields = profiles::fields;

// A double's shortest form needs at most 24 characters, so the buffer cannot run out and r.ec goes
// unchecked. 20.0 comes out as "20", not "20.000000", which lets it match the same value given as
// text.
std::string RealText(double d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);  // the shortest text that reads back the same
  return std::string(buf, r.ptr);
}

// Calls fn with the section of p that setting names and the key within it;
// false when there is no such section.
template <class Fn>
bool WithSection(profiles::Profile& p, std::string_view section, Fn&& fn) {
  // The sections are different types, so fn has to be a generic callable; the comma operator runs
  // it and then yields true.
  if (section == "video") return fn(p.video), true;
  if (section == "mouse") return fn(p.mouse), true;
  if (section == "audio") return fn(p.audio), true;
  if (section == "gameplay") return fn(p.gameplay), true;
  if (section == "hud") return fn(p.hud), true;
  if (section == "rewind") return fn(p.rewind), true;
  return false;
}

// The key of an override line: the text before its first blank or "=".
std::string LineKey(std::string_view line) {
  line = strs::TrimSpace(line);
  // Lower-casing makes keys match in any letter case: "FPS = 60" and "fps 35" both give "fps".
  // With no separator find_first_of returns npos and the whole line is the key.
  return strs::ToLower(strs::TrimSpace(line.substr(0, line.find_first_of(" \t="))));
}

// raw with line in place of the line that sets the same key, or added.
std::string WithLine(const std::string& raw, const std::string& line) {
  std::vector<std::string> lines = raw.empty() ? std::vector<std::string>{} : strs::Split(raw, "\n");
  // Text ending in a line feed splits into a last empty element. Left in, it would put a blank
  // line before an appended one.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::string key = LineKey(line);
  bool replaced = false;
  for (std::string& l : lines) {
    const std::string_view t = strs::TrimSpace(l);
    // Blank lines and "#" comments are passed over, so a commented-out setting stays as it is and
    // does not count as the line to replace.
    if (!replaced && !t.empty() && t.front() != '#' && LineKey(t) == key) {
      l = line;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line);
  return strs::Join(lines, "\n") + "\n";
}

}  // namespace

// Splits at the first dot, then looks the key up in the field table of that section, where the
// member's type decides how the text is parsed. Each branch assigns only after its parse
// succeeded, so a failed call leaves p unchanged; PlanAdoption relies on this when it falls back
// to an override line.
Error SetSetting(profiles::Profile& p, const std::string& setting, const std::string& value) {
  const auto dot = setting.find('.');
  if (dot == std::string::npos) return Errorf("profile setting %s: not a setting", setting);
  const std::string section = setting.substr(0, dot);
  const std::string key = setting.substr(dot + 1);
  if (section == "keys") {
    // Bindings are an open map: any key name and any text are accepted here, without the lookup or
    // the type check below.
    p.keys[key] = value;
    return Error();
  }
  // Starts as the failure and is overwritten when a field matches, so an unknown section and an
  // unknown key both end with this error.
  Error err = Errorf("profile setting %s: no such setting", setting);
  WithSection(p, section, [&](auto& s) {
    using S = std::remove_reference_t<decltype(s)>;
    for (const fields::Field<S>& f : fields::Of<S>()) {
      if (key != f.key) continue;
      err = std::visit(
          [&](auto m) -> Error {
            auto& member = s.*m;
            using T = std::remove_reference_t<decltype(member)>;
            if constexpr (std::is_same_v<T, std::string>) {
              member = value;
            } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
              if (value != "true" && value != "false")
                return Errorf("profile setting %s: %q is not true or false", setting, value);
              member = value == "true";
            } else if constexpr (std::is_same_v<T, std::optional<long long>>) {
              long long n = 0;
              if (!strs::ParseInt(value, &n))
                return Errorf("profile setting %s: %q is not a whole number", setting, value);
              member = n;
            } else {
              double d = 0;
              const auto r = std::from_chars(value.data(), value.data() + value.size(), d);
              // from_chars stops at the first character it cannot use and still reports success:
              // "2x" gives 2 with r.ptr at the "x". Comparing r.ptr with the end is what rejects
              // it.
              if (r.ec != std::errc() || r.ptr != value.data() + value.size())
                return Errorf("profile setting %s: %q is not a number", setting, value);
              member = d;
            }
            return Error();
          },
          f.member);
    }
  });
  return err;
}

std::string SettingText(const profiles::Profile& p, const std::string& setting) {
  const auto dot = setting.find('.');
  if (dot == std::string::npos) return "";
  const std::string section = setting.substr(0, dot);
  const std::string key = setting.substr(dot + 1);
  if (section == "keys") {
    auto it = p.keys.find(key);
    return it == p.keys.end() ? "" : it->second;
  }
  std::string out;
  // WithSection takes a non-const profile, so the read goes through a copy. An unknown section, an
  // unknown key and an unset optional all leave out empty.
  profiles::Profile copy = p;
  WithSection(copy, section, [&](auto& s) {
    fields::Visit(s, [&](const char* k, const auto& v) {
      if (key != k) return;
      using T = std::remove_cvref_t<decltype(v)>;
      if constexpr (std::is_same_v<T, std::string>) {
        out = v;
      } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
        if (v) out = *v ? "true" : "false";
      } else if constexpr (std::is_same_v<T, std::optional<long long>>) {
        if (v) out = std::to_string(*v);
      } else {
        if (v) out = RealText(*v);
      }
    });
  });
  return out;
}

Adoption PlanAdoption(const profiles::Profile& file, const std::string& engine, const engines::ConfigLayering* reader,
                      const std::map<std::string, std::string>& changes) {
  // Settings first, so that two keys of one setting that disagree are seen
  // before anything is written for them.
  std::map<std::string, std::string> settings;  // setting -> value
  std::map<std::string, std::vector<std::string>> keys_of;
  std::set<std::string> split;  // settings whose keys disagree
  std::vector<std::pair<std::string, std::string>> raw;
  for (const auto& [key, value] : changes) {
    std::optional<engines::ConfigLayering::ProfileValue> pv;
    if (reader != nullptr) pv = reader->ProfileValueOf(key, value);
    if (!pv) {
      raw.emplace_back(key, value);
      continue;
    }
    keys_of[pv->setting].push_back(key);
    // The first value seen for a setting stays in settings, because emplace does not overwrite,
    // and later ones are compared with it. With sens = 20 and sens2 = 25, the 25 differs from the
    // stored 20 and the setting is marked split.
    if (auto it = settings.find(pv->setting); it != settings.end() && it->second != pv->value)
      split.insert(pv->setting);
    settings.emplace(pv->setting, pv->value);
  }
  Adoption a;
  a.profile = file;
  for (const std::string& s : split) {
    // keys_of holds every key of the setting, including those that agreed with the first value, so
    // the whole group moves to raw. Erasing the setting keeps the next loop from writing it too.
    for (const std::string& key : keys_of[s]) raw.emplace_back(key, changes.at(key));
    settings.erase(s);
  }
  for (const auto& [setting, value] : settings) {
    const std::string before = SettingText(file, setting);
    if (before == value) continue;
    if (Error e = SetSetting(a.profile, setting, value); !e.ok()) {
      // A value SetSetting refuses is not lost: the keys behind it go the override way with their
      // original engine values.
      for (const std::string& key : keys_of[setting]) raw.emplace_back(key, changes.at(key));
      continue;
    }
    a.lines.push_back(before.empty() ? Sprintf("%s = %s", setting, value)
                                     : Sprintf("%s = %s (was %s)", setting, value, before));
  }
  // Entries arrive from three places: unmapped keys, split settings and refused values. Sorting
  // puts the reported lines in key order whatever the reason; each key is in raw at most once.
  std::sort(raw.begin(), raw.end());
  for (const auto& [key, value] : raw) {
    // Without a reader no line can be formed, so every change ends up in kept and the profile
    // stays equal to file.
    const std::string line = reader != nullptr ? reader->OverrideLine(key, value) : "";
    if (line.empty()) {
      a.kept.push_back(Sprintf("%s = %s (the engine's own file keeps it; no profile setting renders it)", key, value));
      continue;
    }
    // operator[] creates the block if the engine has none. WithLine never returns empty text, so a
    // new block is always filled below rather than left empty.
    profiles::EngineOverride& block = a.profile.engine_overrides[engine];
    const std::string next = WithLine(block.raw, line);
    if (next == block.raw) continue;
    block.raw = next;
    a.lines.push_back(Sprintf("engine_overrides.%s: %s", engine, line));
  }
  return a;
}

}  // namespace gorvik::profilemgr
