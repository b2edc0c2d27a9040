// Reading gzdoom_portable.ini back, and checking raw override blocks.
#include "client/internal/engines/gzdoom/ini.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::gzdoom {
namespace {

bool isComment(std::string_view line) { return strs::HasPrefix(line, "#") || strs::HasPrefix(line, ";"); }

bool isSection(std::string_view line) { return strs::HasPrefix(line, "[") && strs::HasSuffix(line, "]"); }

}  // namespace

Result<configdiff::Settings> parseConfig(std::string_view data) {
  configdiff::Settings out;
  std::string section;
  long long number = 0;
  while (!data.empty()) {
    std::size_t nl = data.find('\n');
    std::string_view raw = data.substr(0, nl);
    data = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
    ++number;
    if (raw.size() > kMaxConfigLine) {
      return Errorf("gzdoom config: line %d: token too long (over %d bytes)", number, kMaxConfigLine);
    }

    std::string_view line = strs::TrimSpace(raw);
    if (line.empty() || isComment(line)) continue;
    if (line.size() >= 2 && isSection(line)) {
      section = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    if (section.empty()) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out[section + "/" + std::string(strs::TrimSpace(line.substr(0, eq)))] = strs::TrimSpace(line.substr(eq + 1));
  }
  return out;
}

Error validateOverride(std::string_view raw) {
  auto lines = strs::Split(raw, "\n");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = strs::TrimSpace(lines[i]);
    const long long n = static_cast<long long>(i) + 1;
    if (line.empty() || isComment(line)) continue;
    if (isSection(line)) {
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
