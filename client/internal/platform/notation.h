// How the player's shell on this host writes what help and error texts show.
#pragma once

#include <string>

namespace gorvik::platform {

// How the player's shell names an environment variable's value ("$EDITOR";
// "%EDITOR%" on Windows) and sets it for the commands that follow
// ("export EDITOR=nano"; "set EDITOR=notepad" on Windows, in cmd).
std::string VariableRef(const std::string& name);
std::string SetVariableCommand(const std::string& name, const std::string& example);
// An example editor for help and error texts ("nano"; "notepad" on Windows).
std::string ExampleEditor();

}  // namespace gorvik::platform
