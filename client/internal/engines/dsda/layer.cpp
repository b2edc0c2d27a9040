// Laying the rendered "dsda-doom.cfg" over the file the engine read last (the
// player's own from before gorvik, or the one the engine wrote on its last
// exit): the profile's settings take their values where they stand, every
// other line stays byte for byte, the file keeps its line endings, and a
// binding sets only the numbers the profile binds.
#include <algorithm>
#include <map>
#include <vector>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "client/internal/engines/lines.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"
#include "shared/version/version.h"

namespace gorvik::engines::dsda {

namespace {

constexpr std::string_view kBlank = " \t";

// The blank-separated fields of a binding group.
std::vector<std::string_view> Fields(std::string_view group) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t from = group.find_first_not_of(kBlank);
    if (from == std::string_view::npos) break;
    group.remove_prefix(from);
    const std::size_t to = std::min(group.find_first_of(kBlank), group.size());
    out.push_back(group.substr(0, to));
    group.remove_prefix(to);
  }
  return out;
}

}  // namespace

std::string MergeBinding(std::string_view file, std::string_view ours) {
  const std::vector<std::string_view> mine = Fields(ours.substr(0, ours.find('|')));
  const std::size_t pipe = file.find('|');
  const std::vector<std::string_view> theirs = Fields(file.substr(0, pipe));
  if (mine.size() != 3 || theirs.size() != 3) return std::string(ours);
  // keys (comma-separated), mouse button, controller button.
  std::vector<std::string> keys;
  for (std::string_view k : strs::Split(theirs[0], ",")) keys.emplace_back(k);
  std::string mouse(theirs[1]);
  if (mine[0] != "0") {
    bool bound = false;
    for (const std::string& k : keys) bound = bound || k == mine[0];
    // The profile's key takes the first place; the file's other keys for
    // the action stay.
    if (!bound) keys.front() = std::string(mine[0]);
  }
  if (mine[1] != "-1") mouse = std::string(mine[1]);
  std::string out = strs::Join(keys, ",") + " " + mouse + " " + std::string(theirs[2]);
  if (pipe != std::string_view::npos) out.append(" ").append(file.substr(pipe));
  return out;
}

std::string LayOverConfig(std::string_view previous, std::string_view rendered, bool crlfStrings) {
  if (strs::TrimSpace(previous).empty()) return std::string(rendered);

  // The rendered settings in file order; a later repeat wins.
  std::vector<std::pair<std::string_view, std::string_view>> ours;
  std::map<std::string_view, std::size_t, std::less<>> index;
  for (const RawLine& l : LinesOf(rendered)) {
    const std::string_view line = strs::TrimSpace(l.text);
    if (line.empty() || line.front() == '#') continue;
    const std::string_view key = KeyOf(line);
    const std::string_view value = strs::TrimSpace(line.substr(key.size()));
    if (auto it = index.find(key); it != index.end()) {
      ours[it->second].second = value;
    } else {
      index.emplace(key, ours.size());
      ours.emplace_back(key, value);
    }
  }
  std::vector<bool> written(ours.size(), false);

  const std::vector<RawLine> lines = LinesOf(previous);
  std::string_view fileEnding = "\n";
  for (const RawLine& l : lines) {
    if (!l.ending.empty()) {
      fileEnding = l.ending;
      break;
    }
  }
  // A quoted value takes the carriage return of its line into the text
  // where the engine reads files byte for byte (not on Windows): there a
  // line ending in a quoted value ends with a line feed alone.
  auto endingFor = [&](std::string_view value, std::string_view ending) {
    if (!crlfStrings && !value.empty() && value.back() == '"' && ending != "") return std::string_view("\n");
    return ending;
  };

  std::string out;
  out.reserve(previous.size() + rendered.size());
  for (const RawLine& l : lines) {
    std::string_view text = l.text;
    // A byte-order mark is kept, but is no part of the first line's text.
    if (&l == &lines.front() && strs::HasPrefix(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::string_view line = strs::TrimSpace(text);
    auto it = line.empty() || line.front() == '#' ? index.end() : index.find(KeyOf(line));
    if (it == index.end()) {
      out.append(l.text).append(line.empty() || line.front() == '#' ? l.ending : endingFor(line, l.ending));
      continue;
    }
    const std::string_view key = it->first;
    const std::string_view value = ours[it->second].second;
    written[it->second] = true;
    // The key and the blanks after it as the file has them.
    const std::size_t keyAt = l.text.find(key);
    const std::size_t valueAt = l.text.find_first_not_of(kBlank, keyAt + key.size());
    const std::string_view old =
        valueAt == std::string_view::npos ? std::string_view() : strs::TrimSpace(l.text.substr(valueAt));
    const std::string next = strs::HasPrefix(key, "input_") ? MergeBinding(old, value) : std::string(value);
    if (valueAt == std::string_view::npos) {
      out.append(l.text).append(" ");
    } else {
      out.append(l.text.substr(0, valueAt));
    }
    out.append(next).append(endingFor(next, l.ending));
  }
  bool first = true;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (written[i]) continue;
    if (first && !out.empty() && out.back() != '\n' && out.back() != '\r') out.append(fileEnding);
    first = false;
    out.append(ours[i].first).append(" ").append(ours[i].second).append(endingFor(ours[i].second, fileEnding));
  }
  return out;
}

Result<std::string> Engine::LayOver(std::string_view previous, std::string_view rendered) const {
  return LayOverConfig(previous, rendered, host_.os == "windows");
}

std::string PlayerConfigFor(std::string_view os, std::string_view version, const std::string& binary,
                            const std::string& home, const std::string& xdgDataHome,
                            const std::function<bool(const std::string&)>& isDir) {
  namespace fp = sys::filepath;
  // Windows: beside the executable.
  if (os == "windows") return binary.empty() ? "" : fp::Join(fp::Dir(binary), kConfigName);
  if (home.empty()) return "";
  // Before 0.28 always the directory in the home; from 0.28 on that one
  // when it exists, else the data directory. A version that cannot be placed
  // is taken to be the newest.
  const bool placed = !version.empty() && version[0] >= '0' && version[0] <= '9';
  if (placed && version::Compare(version, "0.28.0") < 0) return fp::Join(home, ".dsda-doom", kConfigName);
  return fp::Join(ConfigDir(os, home, xdgDataHome, "", isDir), kConfigName);
}

std::string Engine::PlayerConfigPath(const std::string& binary, std::string_view version) const {
  std::string home = env_->Get("HOME");
  if (!sys::filepath::IsAbs(home)) home.clear();
  std::string xdg = env_->Get("XDG_DATA_HOME");
  if (!sys::filepath::IsAbs(xdg)) xdg.clear();
  return PlayerConfigFor(host_.os, version, binary, home, xdg, [this](const std::string& p) {
    auto info = fs_->Stat(p);
    return info.ok() && info->is_dir;
  });
}

}  // namespace gorvik::engines::dsda
