/*
 * Copies argv without the program name, where an argc of 0 or 1 gives an empty list; the console
 * needs no preparation.
 */
#include "client/internal/platform/startup.h"

namespace gorvik::platform {

std::vector<std::string> ProgramArgs(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void PrepareConsole() {}

bool StartedFromDesktopShell() { return false; }

}  // namespace gorvik::platform
