/*
 * Compares two sets of settings and prints the differences as text lines. The Diff overloads all
 * lead to one template, which works on owning maps and on views alike and returns entries sorted
 * by key. Format takes such entries and hands one finished line per entry to a sink; the stream
 * version wraps the stream as a sink. Entries own copies of their text, so they stay usable after
 * the compared settings are gone.
 */
#include "client/internal/configdiff/configdiff.h"

#include <algorithm>
#include <ostream>

#include "client/internal/configdiff/text.h"
#include "shared/base/format.h"

namespace gorvik::configdiff {

std::string_view String(Kind k) {
  switch (k) {
    case Kind::kChanged:
      return "changed";
    case Kind::kAdded:
      return "added";
    case Kind::kRemoved:
      return "removed";
  }
  return "?";
}

namespace {

// The unused position parameter lets DiffMaps call both overloads the same way. The returned
// pointer refers into the map.
const std::string* Find(const Settings& m, const std::string& key, std::size_t) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

// Snapshots of one engine's file usually list their keys in the same order,
// so the entry at the same position is tried before the index.
const std::string_view* Find(const SettingsView& m, std::string_view key, std::size_t position) {
  // The key is compared before the position is trusted, so a different order only costs the index
  // lookup.
  if (position < m.size() && m.at(position).first == key) return &m.at(position).second;
  return m.Find(key);
}

// The differences of two maps of text keys to text values, sorted by key.
template <class Map>
std::vector<Entry> DiffMaps(const Map& before, const Map& after, const Equal& same) {
  std::vector<Entry> out;
  std::size_t position = 0;
  for (const auto& [key, value] : before) {
    const auto* now = Find(after, key, position++);
    if (now == nullptr) {
      out.push_back({std::string(key), std::string(value), "", Kind::kRemoved});
    } else if (*now != value && !(same && same(*now, value))) {
      out.push_back({std::string(key), std::string(value), std::string(*now), Kind::kChanged});
    }
  }
  position = 0;
  for (const auto& [key, value] : after) {
    if (Find(before, key, position++) == nullptr)
      out.push_back({std::string(key), "", std::string(value), Kind::kAdded});
  }
  // Needed because added keys are appended after all the others, and a view may list its keys in
  // file order.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return out;
}

}  // namespace

std::vector<Entry> Diff(const Settings& before, const Settings& after) { return DiffMaps(before, after, nullptr); }

std::vector<Entry> Diff(const SettingsView& before, const SettingsView& after) {
  return DiffMaps(before, after, nullptr);
}

std::vector<Entry> Diff(const Settings& before, const Settings& after, const Equal& same) {
  return DiffMaps(before, after, same);
}

std::vector<Entry> Diff(const SettingsView& before, const SettingsView& after, const Equal& same) {
  return DiffMaps(before, after, same);
}

Error Format(const Sink& write, const std::vector<Entry>& entries) {
  // The column width is measured in bytes while %-*s pads by characters, so
  // keys made only of ASCII line up exactly.
  std::size_t width = 0;
  // Measured on the printable form, the same text that is padded below; the raw key could have
  // another length.
  for (const Entry& e : entries) width = std::max(width, Printable(e.key).size());
  const long long w = static_cast<long long>(width);
  for (const Entry& e : entries) {
    std::string line;
    const std::string key = Printable(e.key);
    switch (e.kind) {
      case Kind::kChanged:
        line = Sprintf("  %-*s  %s \u2192 %s\n", w, key, Printable(e.before), Printable(e.after));
        break;
      case Kind::kAdded:
        line = Sprintf("  + %-*s  %s\n", w, key, Printable(e.after));
        break;
      case Kind::kRemoved:
        line = Sprintf("  - %-*s  %s\n", w, key, Printable(e.before));
        break;
      default:
        // An entry of an unknown kind prints nothing, though its key has counted towards the
        // width.
        continue;
    }
    // The first failing write ends the output; lines already handed over stay written.
    if (Error err = write(line); !err.ok()) return err;
  }
  return {};
}

Error Format(std::ostream& out, const std::vector<Entry>& entries) {
  return Format(
      [&out](std::string_view s) -> Error {
        // The length is passed explicitly because a string_view need not end in a null character.
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
        // The stream state is checked after each line, so a stream that had already failed is
        // reported at the first entry.
        if (!out) return Error::New("configdiff: write to output failed");
        return {};
      },
      entries);
}

}  // namespace gorvik::configdiff
