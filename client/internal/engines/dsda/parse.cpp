// Reading DSDA-Doom's "key value" configuration syntax: the post-run diff and
// the check of raw override blocks.
#include <algorithm>

#include "client/internal/configdiff/text.h"
#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {

namespace {

// Calls fn(lineNumber, line) for each line-feed separated line (1-based);
// stops at fn's first error.
template <class Fn>
Error EachLine(std::string_view data, Fn fn) {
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

}  // namespace

constexpr std::string_view kBlank = " \t";

std::string_view KeyOf(std::string_view line) { return line.substr(0, line.find_first_of(kBlank)); }

Result<configdiff::SettingsView> ParseConfigView(std::string_view data) {
  configdiff::SettingsView settings;
  settings.Reserve(std::min<std::size_t>(data.size() / 32, 1 << 16));
  // Any line length and line ending: a file a player edited on another
  // system, or one with a megabyte-long value, keeps every other setting.
  configdiff::EachLine(data, [&](std::string_view raw) {
    const std::string_view line = strs::TrimSpace(raw);
    if (line.empty() || line.front() == '#') return true;
    const std::string_view key = KeyOf(line);
    settings.Set(key, strs::TrimSpace(line.substr(key.size())));
    return true;
  });
  return settings;
}

Result<configdiff::Settings> ParseConfig(std::string_view data) {
  auto view = ParseConfigView(data);
  if (!view.ok()) return view.error();
  configdiff::Settings settings;
  for (const auto& [key, value] : *view) settings.emplace(key, value);
  return settings;
}

Result<std::vector<configdiff::Entry>> Engine::DiffConfig(std::string_view before, std::string_view after) const {
  auto b = ParseConfigView(before);
  if (!b.ok()) return b.error();
  auto a = ParseConfigView(after);
  if (!a.ok()) return a.error();
  return configdiff::Diff(*b, *a, [](std::string_view x, std::string_view y) {
    // The engine reads numbers as C does (0xf7, 010) and writes them back
    // in decimal.
    return configdiff::SameValue(x, y, configdiff::LeadingZero::kOctal);
  });
}

Error Engine::ValidateOverride(std::string_view raw) const {
  return EachLine(raw, [](int number, std::string_view text) -> Error {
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
