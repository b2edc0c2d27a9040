#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/deps.h"
#include "client/internal/cli/cli.h"

namespace gorvik::cmd {

// Builds the whole command tree. A command is in the tree once its action
// exists; a group once one of its subcommands is.
std::unique_ptr<cli::Command> NewRootCmd(Deps& d);

// Every action the command groups add, by command path.
Actions AllActions(Deps& d);

// What does not match between the command table and actions, one line each:
// a command with no action (unless marked for later), an action with no
// command row, an action on a group or on a row marked for later, a flag of
// no command. Empty when they match.
std::vector<std::string> TableProblems(const Actions& actions);

// The pre-run step of every command: recreates the default profile. Its
// failure never stops the commands that look after gorvik's own files
// (doctor, reset, clean) or version and help.
Error PreRun(Deps& d, const cli::Invocation& inv);

}  // namespace gorvik::cmd
