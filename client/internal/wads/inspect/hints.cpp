/*
 * Extracts hints about the game a mod needs from its text lumps, and maps an IWAD name to a game
 * of its own. ParseGameInfo and MapInfoMaps strip comments before they read, while PatchMapNames
 * searches the patch text as it stands. The functions work on text in memory and share no state;
 * the regex tables are function-local statics, built on first use.
 */
#include "client/internal/wads/inspect/hints.h"

#include <algorithm>
#include <regex>

#include "shared/base/strings.h"

namespace gorvik::inspect {
namespace {

// The text without "//" line comments and "/* */" block comments; quoted
// strings are kept as they are.
std::string StripComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      out += c;
      // The escaped character is copied along with its backslash, so \" does not end the string.
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      out += c;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      // The inner loop stops on the newline and the outer ++i steps past it, so it is put back
      // here to keep the lines apart.
      out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const auto end = text.find("*/", i + 2);
      // Leaves i on the closing "/", which the loop then skips; an unclosed comment swallows the
      // rest.
      i = end == std::string_view::npos ? text.size() : end + 1;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The comma-separated values of a GAMEINFO line, unquoted.
std::vector<std::string> Values(std::string_view rest) {
  std::vector<std::string> out;
  // No step in the header: each pass moves i past a quoted or bare value itself.
  for (std::size_t i = 0; i < rest.size();) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == ',')) ++i;
    if (i >= rest.size()) break;
    std::string v;
    if (rest[i] == '"') {
      for (++i; i < rest.size() && rest[i] != '"'; ++i) {
        // Drops the backslash and keeps the next character, so \" yields a plain quote.
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        v += rest[i];
      }
      // Steps over the closing quote; if there was none, i ends past the size, which the loop
      // condition tolerates.
      ++i;
    } else {
      while (i < rest.size() && rest[i] != ',') v += rest[i++];
      v = std::string(strs::TrimSpace(v));
    }
    // The values come from a downloaded file and end up in messages and the record.
    if (!v.empty()) out.push_back(strs::ReplaceControls(v));
  }
  return out;
}

}  // namespace

// A repeated IWAD or STARTUPTITLE replaces the earlier one, while LOAD lines add up. A key without
// values changes nothing.
GameInfo ParseGameInfo(std::string_view text) {
  GameInfo gi;
  for (const std::string& raw : strs::Split(StripComments(text), "\n")) {
    const std::string_view line = strs::TrimSpace(raw);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = strs::ToUpper(strs::TrimSpace(line.substr(0, eq)));
    std::vector<std::string> values = Values(line.substr(eq + 1));
    if (values.empty()) continue;
    if (key == "IWAD") {
      gi.iwad = values.front();
    } else if (key == "LOAD") {
      gi.load.insert(gi.load.end(), values.begin(), values.end());
    } else if (key == "STARTUPTITLE") {
      gi.startup_title = values.front();
    }
  }
  return gi;
}

std::vector<std::string> MapInfoMaps(std::string_view text) {
  // A map definition starts a line: "map MAP01 "title"", "map E1M1 lookup
  // ...", UMAPINFO's "MAP MAP01 {" (any letter case).
  static const std::regex re(R"re((?:^|\n)[ \t]*map[ \t]+"?([A-Za-z0-9_]{1,8})"?)re", std::regex::icase);
  std::vector<std::string> out;
  // Has to be a named string that outlives the loop, as the regex iterator points into it.
  const std::string clean = StripComments(text);
  for (auto it = std::sregex_iterator(clean.begin(), clean.end(), re); it != std::sregex_iterator(); ++it) {
    // Upper-cased before the search, so "map01" and "MAP01" count as one map.
    std::string name = strs::ToUpper((*it)[1].str());
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

PatchMaps PatchMapNames(std::string_view text) {
  struct Rule {
    std::regex re;
    bool doom1;
  };
  // Order matters within each slot: the first rule that matches fills it, so level-name strings
  // come before par lines, and those before titles. "par 1 3 120" (episode, map, seconds) is Doom
  // evidence; "par 3 120" has to end its line and is Doom II evidence.
  static const Rule rules[] = {
      {std::regex(R"re(\bHUSTR_E[1-4]M[1-9]\b)re", std::regex::icase), true},
      {std::regex(R"re(\b(?:P|T)?HUSTR_[0-9]{1,2}\b)re", std::regex::icase), false},
      {std::regex(R"re((?:^|\n)[ \t]*par[ \t]+[1-4][ \t]+[1-9][ \t]+[0-9]+)re", std::regex::icase), true},
      {std::regex(R"re((?:^|\n)[ \t]*par[ \t]+[0-9]{1,2}[ \t]+[0-9]+[ \t]*(?:\r?\n|$))re", std::regex::icase), false},
      {std::regex(R"re(\bE[1-4]M[1-9]:)re"), true},
      {std::regex(R"re(\blevel [0-9]{1,2}:)re", std::regex::icase), false},
  };
  PatchMaps out;
  const std::string s(text);
  for (const Rule& r : rules) {
    std::smatch m;
    if (!std::regex_search(s, m, r.re)) continue;
    std::string& slot = r.doom1 ? out.doom1 : out.doom2;
    // The par patterns can match the preceding newline, hence the trim. Both slots may end up
    // filled.
    if (slot.empty()) slot = std::string(strs::TrimSpace(m.str()));
  }
  return out;
}

std::string OwnGame(std::string_view iwad) {
  const std::string up = strs::ToUpper(iwad);
  constexpr std::pair<std::string_view, std::string_view> kGames[] = {
      {"HERETIC", "Heretic"}, {"HEXEN", "Hexen"}, {"HEXDD", "Hexen"}, {"STRIFE", "Strife"}, {"CHEX", "Chex Quest"}};
  // Matches by prefix, so "heretic1.wad" also gives "Heretic"; a name with a folder in front
  // matches none.
  for (const auto& [prefix, game] : kGames) {
    if (strs::HasPrefix(up, prefix)) return std::string(game);
  }
  return "";
}

}  // namespace gorvik::inspect
