// Reading gzdoom_portable.ini back, and checking raw override blocks.
#include <map>

#include "client/internal/configdiff/text.h"
#include "client/internal/engines/gzdoom/ini.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::gzdoom {

bool IsComment(std::string_view line) {
  return strs::HasPrefix(line, "#") || strs::HasPrefix(line, ";") || strs::HasPrefix(line, "//");
}

bool IsSection(std::string_view line) {
  return line.size() >= 2 && strs::HasPrefix(line, "[") && strs::HasSuffix(line, "]");
}

Result<configdiff::Settings> ParseConfig(std::string_view data) {
  configdiff::Settings out;
  std::string section;
  // How often each key was seen so far, per section (both without regard to
  // case, as GZDoom reads them).
  std::map<std::string, std::map<std::string, int>> seen;
  std::map<std::string, int>* counts = nullptr;
  configdiff::EachLine(data, [&](std::string_view raw) {
    const std::string_view line = strs::TrimSpace(raw);
    if (line.empty() || IsComment(line)) return true;
    if (IsSection(line)) {
      section = std::string(line.substr(1, line.size() - 2));
      counts = &seen[strs::ToLower(section)];
      return true;
    }
    const std::size_t eq = line.find('=');
    if (section.empty() || eq == std::string_view::npos) return true;
    const std::string key = strs::ToLower(strs::TrimSpace(line.substr(0, eq)));
    // Search paths repeat Path=, aliases repeat Name= and Command=: the n-th
    // occurrence of a key is its own setting, so the section compares as an
    // ordered list.
    const int n = ++(*counts)[key];
    std::string name = section + "/" + key;
    if (n > 1) name += Sprintf("#%d", n);
    out[std::move(name)] = std::string(strs::TrimSpace(line.substr(eq + 1)));
    return true;
  });
  return out;
}

Error CheckOverride(std::string_view raw) {
  auto lines = strs::Split(raw, "\n");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = strs::TrimSpace(lines[i]);
    const long long n = static_cast<long long>(i) + 1;
    if (line.empty() || IsComment(line)) continue;
    if (IsSection(line)) {
      return Errorf(
          "line %d: section header %q is not allowed inside engine_overrides.gzdoom.raw (rendered under "
          "[GlobalSettings.Unknown])",
          n, line);
    }
    if (line.find('=') == std::string_view::npos) {
      return Errorf("line %d: looks like flat \"key value\" syntax; GZDoom expects \"key=value\"", n);
    }
  }
  return Error();
}

}  // namespace gorvik::engines::gzdoom
