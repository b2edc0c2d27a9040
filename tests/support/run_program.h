// Runs a program to completion with a given environment and standard input,
// capturing its standard output, standard error and exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace gorvik::testsupport {

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// env holds the whole environment of the child (nothing is inherited).
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& stdin_text = "");

}  // namespace gorvik::testsupport
