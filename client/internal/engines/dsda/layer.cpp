// Laying the rendered "dsda-doom.cfg" over the file the engine wrote on its
// last exit: the profile's settings win, every other setting keeps the value
// the player left it at.
#include "client/internal/configdiff/text.h"
#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "shared/base/strings.h"

namespace gorvik::engines::dsda {

Result<std::string> Engine::LayOver(std::string_view previous, std::string_view rendered) const {
  auto ours = ParseConfigView(rendered);
  if (!ours.ok()) return ours.error();

  // Every other line is kept byte for byte (a Latin-1 player name, say),
  // whatever its length or line ending.
  std::string kept;
  configdiff::EachLine(previous, [&](std::string_view raw) {
    const std::string_view line = strs::TrimSpace(raw);
    if (line.empty() || line.front() == '#') return true;
    if (ours->Find(KeyOf(line)) == nullptr) kept.append(line).append("\n");
    return true;
  });

  std::string out(rendered);
  if (!out.empty() && out.back() != '\n') out += "\n";
  if (!kept.empty()) out.append("\n# Kept from the engine's last run\n").append(kept);
  return out;
}

}  // namespace gorvik::engines::dsda
