// Comparison of two flat engine-configuration snapshots (setting key ->
// value text) and the report of what changed. Engine-neutral: each engine
// adapter parses its own file syntax into a Settings map first.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/configdiff/settings_view.h"
#include "shared/base/error.h"

namespace gorvik::configdiff {

enum class Kind : int { kChanged = 0, kAdded = 1, kRemoved = 2 };

// "changed", "added", "removed"; "?" for any other value.
std::string_view String(Kind k);

struct Entry {
  std::string key;
  std::string before;  // empty for an added key
  std::string after;   // empty for a removed key
  configdiff::Kind kind = configdiff::Kind::kChanged;
  bool operator==(const Entry&) const = default;
};

// A parsed configuration snapshot: setting key -> value text.
using Settings = std::map<std::string, std::string>;

// Every difference between before and after, sorted by Key (bytes).
// Values are compared as exact text.
std::vector<Entry> Diff(const Settings& before, const Settings& after);
std::vector<Entry> Diff(const SettingsView& before, const SettingsView& after);
// The same, where same tells which values the engine holds as one setting.
using Equal = std::function<bool(std::string_view, std::string_view)>;
std::vector<Entry> Diff(const Settings& before, const Settings& after, const Equal& same);
std::vector<Entry> Diff(const SettingsView& before, const SettingsView& after, const Equal& same);

// A text sink: writes one piece of text, returning its write error.
using Sink = std::function<Error(std::string_view)>;

// Writes one aligned line per entry; an empty list writes nothing. Keys and
// values are printed with control characters and bytes that are not UTF-8
// escaped, so no value can break or fake a line. The first write error stops
// the output and is returned.
Error Format(const Sink& write, const std::vector<Entry>& entries);
// The same, onto a stream; a failed stream is reported as a write error.
Error Format(std::ostream& out, const std::vector<Entry>& entries);

}  // namespace gorvik::configdiff
