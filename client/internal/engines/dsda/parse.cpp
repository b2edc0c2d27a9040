// Reading DSDA-Doom's "key value" configuration syntax: the post-run diff and
// the check of raw override blocks.
#include <algorithm>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {

namespace {

// Calls fn(lineNumber, line) for each line-feed separated line (1-based);
// stops at fn's first error.
template <class Fn>
Error eachLine(std::string_view data, Fn fn) {
  std::size_t start = 0;
  int number = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    if (Error err = fn(++number, data.substr(start, end - start)); !err.ok()) return err;
    start = end + 1;
  }
  return {};
}

constexpr std::string_view kBlank = " \t";

}  // namespace

Result<configdiff::SettingsView> parseConfigView(std::string_view data) {
  configdiff::SettingsView settings;
  settings.Reserve(std::min<std::size_t>(data.size() / 32, 1 << 16));
  Error err = eachLine(data, [&](int number, std::string_view raw) -> Error {
    if (raw.size() > kMaxConfigLine)
      return Errorf("dsda config: line %d: token too long (over %d bytes)", number, kMaxConfigLine);
    const std::string_view line = strs::TrimSpace(raw);
    if (line.empty() || line.front() == '#') return {};
    const std::size_t cut = line.find_first_of(kBlank);
    if (cut == std::string_view::npos) {
      settings.Set(line, std::string_view());
    } else {
      settings.Set(line.substr(0, cut), strs::TrimSpace(line.substr(cut)));
    }
    return {};
  });
  if (!err.ok()) return err;
  return settings;
}

Result<configdiff::Settings> parseConfig(std::string_view data) {
  auto view = parseConfigView(data);
  if (!view.ok()) return view.error();
  configdiff::Settings settings;
  for (const auto& [key, value] : *view) settings.emplace(key, value);
  return settings;
}

Result<std::vector<configdiff::Entry>> Engine::DiffConfig(std::string_view before, std::string_view after) const {
  auto b = parseConfigView(before);
  if (!b.ok()) return b.error();
  auto a = parseConfigView(after);
  if (!a.ok()) return a.error();
  return configdiff::Diff(*b, *a);
}

Error Engine::ValidateOverride(std::string_view raw) const {
  return eachLine(raw, [](int number, std::string_view text) -> Error {
    const std::string_view line = strs::TrimSpace(text);
    if (line.empty() || line.front() == '#') return {};
    if (line.find('=') != std::string_view::npos)
      return Errorf("line %d: looks like INI syntax (key=value); DSDA expects \"key value\"", number);
    if (line.find_first_of(kBlank) == std::string_view::npos)
      return Errorf("line %d: bare key %q has no value", number, line);
    return {};
  });
}

}  // namespace gorvik::engines::dsda
