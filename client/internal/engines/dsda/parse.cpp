// Reading DSDA-Doom's "key value" configuration syntax: the post-run diff and
// the check of raw override blocks.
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
    if (Error err = fn(++number, data.substr(start, end - start))) return err;
    start = end + 1;
  }
  return {};
}

constexpr std::string_view kBlank = " \t";

}  // namespace

Result<configdiff::Settings> parseConfig(std::string_view data) {
  configdiff::Settings settings;
  Error err = eachLine(data, [&](int number, std::string_view raw) -> Error {
    if (raw.size() > kMaxConfigLine)
      return Errorf("dsda config: line %d: token too long (over %d bytes)", number, kMaxConfigLine);
    const std::string_view line = strs::TrimSpace(raw);
    if (line.empty() || line.front() == '#') return {};
    const std::size_t cut = line.find_first_of(kBlank);
    if (cut == std::string_view::npos) {
      settings.insert_or_assign(std::string(line), std::string());
    } else {
      settings.insert_or_assign(std::string(line.substr(0, cut)), std::string(strs::TrimSpace(line.substr(cut))));
    }
    return {};
  });
  if (err) return err;
  return settings;
}

Result<std::vector<configdiff::Entry>> Engine::DiffConfig(std::string_view before, std::string_view after) const {
  auto b = parseConfig(before);
  if (!b) return b.error();
  auto a = parseConfig(after);
  if (!a) return a.error();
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
