// Runs a program as if from a terminal: its standard input and standard
// error are a new pseudo-terminal (so console checks pass and questions can
// be answered), its standard output a pipe.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace gorvik::testsupport {

// Types input on the terminal (echo off) and returns standard output in
// out and everything written to the terminal in err, byte for byte (no
// line-ending translation). env is the child's whole environment.
ProgramResult RunProgramOnTerminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                   const std::string& input = "");

}  // namespace gorvik::testsupport
