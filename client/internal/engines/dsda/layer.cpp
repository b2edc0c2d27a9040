// Laying the rendered "dsda-doom.cfg" over the file the engine wrote on its
// last exit: the profile's settings win, every other setting keeps the value
// the player left it at.
#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {

Result<std::string> Engine::LayOver(std::string_view previous, std::string_view rendered) const {
  auto ours = parseConfig(rendered);
  if (!ours.ok()) return ours.error();
  // Checked whole first, so that a line the engine would not read is never
  // carried over half-understood.
  if (auto prev = parseConfigView(previous); !prev.ok()) return prev.error();

  std::string kept;
  std::size_t start = 0;
  while (start < previous.size()) {
    std::size_t end = previous.find('\n', start);
    if (end == std::string_view::npos) end = previous.size();
    const std::string_view line = strs::TrimSpace(previous.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::string key(line.substr(0, line.find_first_of(" \t")));
    if (ours->contains(key)) continue;
    kept.append(line).append("\n");
  }

  std::string out(rendered);
  if (!out.empty() && out.back() != '\n') out += "\n";
  if (!kept.empty()) out.append("\n# Kept from the engine's last run\n").append(kept);
  return out;
}

}  // namespace gorvik::engines::dsda
