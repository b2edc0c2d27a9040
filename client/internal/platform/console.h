// The console: whether standard input is one, and reading without echo.
#pragma once

#include <string>

#include "shared/base/result.h"

namespace gorvik::platform {

// Whether standard input is a console (terminal).
bool StdinIsTerminal();
// Whether standard error is a console (for progress lines).
bool StderrIsTerminal();
// Reads one line from the console with echo off; the terminal's mode is
// restored on every way out, an interrupt (Ctrl-C) included.
Result<std::string> ReadPasswordNoEcho();

}  // namespace gorvik::platform
