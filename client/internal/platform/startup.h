// What the entry point asks of the host before it runs a command.
#pragma once

#include <string>
#include <vector>

namespace gorvik::platform {

// The command-line arguments after the program name, as UTF-8 text.
std::vector<std::string> ProgramArgs(int argc, char** argv);

// Sets the console up for UTF-8 output where that needs doing.
void PrepareConsole();

// Whether the program was started from the desktop shell (a double click in
// Explorer) rather than from a console.
bool StartedFromDesktopShell();

}  // namespace gorvik::platform
