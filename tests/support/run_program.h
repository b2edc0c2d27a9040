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

// Starts a program without waiting for it: standard input empty, standard
// output and error written to the files at out_path and err_path. Returns
// its process id.
int StartProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& out_path, const std::string& err_path);

// Waits for a program started with StartProgram: its exit status, or 128 +
// the signal that ended it.
int WaitProgram(int pid);

}  // namespace gorvik::testsupport
