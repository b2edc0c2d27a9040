// Laying the rendered ini over the ini the engine read last (the player's own
// from before gorvik, or the one GZDoom wrote on its last exit): every
// section, key, comment and binding stays where it is, byte for byte and in
// its line endings, and each setting the profile renders is written once, in
// the section GZDoom reads it from. GZDoom unbinds every key of a bindings
// section it reads, so a file holding only the profile's bindings would take
// quicksave, the console key and the rest away from the player.
#include <iterator>
#include <vector>

#include "client/internal/engines/gzdoom/gzdoom.h"
#include "client/internal/engines/gzdoom/ini.h"
#include "client/internal/engines/lines.h"
#include "shared/base/strings.h"

namespace gorvik::engines::gzdoom {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

std::string_view KeyOf(std::string_view line) {
  const std::size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string_view() : strs::TrimSpace(line.substr(0, eq));
}

bool IsBindings(std::string_view section) {
  return section.size() >= 8 && strs::EqualFoldASCII(section.substr(section.size() - 8), "Bindings");
}

// The sections GZDoom reads Doom's console variables from, in the order it
// reads them (a later one wins); -1 for any other section.
int ReadRank(std::string_view section) {
  constexpr std::string_view kOrder[] = {"GlobalSettings.Unknown",
                                         "GlobalSettings",
                                         "Doom.UnknownConsoleVariables",
                                         "Doom.ConfigOnlyVariables",
                                         "Doom.ConsoleVariables",
                                         "Doom.LocalServerInfo",
                                         "Doom.Player"};
  for (int i = 0; i < static_cast<int>(std::size(kOrder)); ++i)
    if (strs::EqualFoldASCII(section, kOrder[i])) return i;
  return -1;
}

// One setting the profile renders.
struct Setting {
  std::string section;  // where the rendered file puts it
  std::string key;      // lower case
  std::string_view line;
  bool binding = false;
};

// The rendered settings in file order; a later repeat of a console variable
// (the raw override block comes last) replaces an earlier one.
std::vector<Setting> SettingsOf(std::string_view rendered) {
  std::vector<Setting> out;
  std::string section;
  for (const RawLine& l : LinesOf(rendered)) {
    const std::string_view line = strs::TrimSpace(l.text);
    if (line.empty() || IsComment(line)) continue;
    if (IsSection(line)) {
      section = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    const std::string key = strs::ToLower(KeyOf(line));
    if (section.empty() || key.empty()) continue;
    Setting s{section, key, line, IsBindings(section)};
    bool replaced = false;
    for (Setting& o : out) {
      if (o.key == key && o.binding == s.binding && (!s.binding || strs::EqualFoldASCII(o.section, section))) {
        o = s;
        replaced = true;
      }
    }
    if (!replaced) out.push_back(std::move(s));
  }
  return out;
}

// The previous file's lines with the section each stands in and its key.
struct FileLine {
  RawLine raw;
  std::string_view section;  // "" above the first section
  std::string key;           // lower case; "" for comments, blanks and headers
  bool header = false;
};

std::vector<FileLine> FileLinesOf(std::string_view data) {
  std::vector<FileLine> out;
  std::string_view section;
  for (const RawLine& l : LinesOf(data)) {
    std::string_view text = l.text;
    // A byte-order mark is kept, but is no part of the first line's text.
    if (out.empty() && strs::HasPrefix(text, kBOM)) text.remove_prefix(kBOM.size());
    const std::string_view line = strs::TrimSpace(text);
    FileLine f{l, section, "", false};
    if (IsSection(line)) {
      section = line.substr(1, line.size() - 2);
      f.section = section;
      f.header = true;
    } else if (!line.empty() && !IsComment(line) && !section.empty()) {
      f.key = strs::ToLower(KeyOf(line));
    }
    out.push_back(std::move(f));
  }
  return out;
}

// Whether the setting s is the one a file line holds.
bool Holds(const FileLine& f, const Setting& s) {
  if (f.key != s.key || f.header) return false;
  if (s.binding) return strs::EqualFoldASCII(f.section, s.section);
  return ReadRank(f.section) >= 0;
}

// The line of lines GZDoom takes s from: for a console variable, the one in
// the section it reads last; for a binding, the last in its section. -1 when
// none holds it.
long Winner(const std::vector<FileLine>& lines, const Setting& s) {
  long best = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!Holds(lines[i], s)) continue;
    if (best < 0 || s.binding || ReadRank(lines[i].section) >= ReadRank(lines[best].section))
      best = static_cast<long>(i);
  }
  return best;
}

}  // namespace

std::string LayOverIni(std::string_view previous, std::string_view rendered) {
  if (strs::TrimSpace(previous).empty()) return std::string(rendered);
  const std::vector<Setting> ours = SettingsOf(rendered);
  const std::vector<FileLine> lines = FileLinesOf(previous);
  std::string_view fileEnding = "\n";
  for (const FileLine& f : lines) {
    if (!f.raw.ending.empty()) {
      fileEnding = f.raw.ending;
      break;
    }
  }

  // What happens to each line of the file: kept, replaced by a setting, or
  // dropped (a second copy of a setting that would contradict the first);
  // and what is added after it.
  std::vector<const Setting*> replaced(lines.size(), nullptr);
  std::vector<bool> dropped(lines.size(), false);
  std::vector<std::vector<const Setting*>> after(lines.size());
  std::vector<const Setting*> newSections;
  for (const Setting& s : ours) {
    const long win = Winner(lines, s);
    if (win >= 0) {
      replaced[win] = &s;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (static_cast<long>(i) != win && Holds(lines[i], s)) dropped[i] = true;
      continue;
    }
    // Not in the file: after the last line of the section it belongs in.
    long at = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!strs::EqualFoldASCII(lines[i].section, s.section)) continue;
      if (lines[i].header || !strs::TrimSpace(lines[i].raw.text).empty()) at = static_cast<long>(i);
    }
    if (at >= 0) {
      after[at].push_back(&s);
    } else {
      newSections.push_back(&s);
    }
  }

  std::string out;
  out.reserve(previous.size() + rendered.size());
  auto newline = [&] {
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append(fileEnding);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const FileLine& f = lines[i];
    if (replaced[i] != nullptr) {
      // The key as the file spells it, the profile's value.
      const std::string_view line = replaced[i]->line;
      const std::size_t eq = f.raw.text.find('=');
      out.append(f.raw.text.substr(0, eq + 1)).append(strs::TrimSpace(line.substr(line.find('=') + 1)));
      out.append(f.raw.ending);
    } else if (!dropped[i]) {
      out.append(f.raw.text).append(f.raw.ending);
    }
    for (const Setting* s : after[i]) {
      newline();
      out.append(s->line).append(fileEnding);
    }
  }
  std::string section;
  for (const Setting* s : newSections) {
    if (!strs::EqualFoldASCII(section, s->section)) {
      section = s->section;
      newline();
      out.append(fileEnding).append("[").append(section).append("]").append(fileEnding);
    }
    out.append(s->line).append(fileEnding);
  }
  return out;
}

std::vector<std::string> HandedKeysOf(std::string_view handed, std::string_view rendered) {
  const std::vector<FileLine> lines = FileLinesOf(handed);
  std::vector<std::string> out;
  for (const Setting& s : SettingsOf(rendered)) {
    const long win = Winner(lines, s);
    if (win >= 0) out.push_back(std::string(lines[win].section) + "/" + s.key);
  }
  return out;
}

Result<std::string> Engine::LayOver(std::string_view previous, std::string_view rendered) const {
  return LayOverIni(previous, rendered);
}

std::vector<std::string> Engine::HandedKeys(std::string_view handed, std::string_view rendered) const {
  return HandedKeysOf(handed, rendered);
}

}  // namespace gorvik::engines::gzdoom
