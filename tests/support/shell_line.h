// A command line run as a player pasting it into the platform's usual shell.
#pragma once

#include <map>
#include <string>

#include "tests/support/run_program.h"

namespace gorvik::testsupport {

// Runs line as the platform's usual shell reads a command pasted into it:
// "/bin/sh -c line" on POSIX, "cmd.exe /d /s /c "line"" on Windows (the
// line reaches cmd as typed, not quoted again).
ProgramResult RunShellLine(const std::string& line, const std::map<std::string, std::string>& env,
                           const std::string& stdin_text = "");

}  // namespace gorvik::testsupport
