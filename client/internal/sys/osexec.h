// The OS's process seam, its portable half: Run and Spawn check argv once
// and go through Start, which exec_posix.cpp and exec_windows.cpp supply
// with the system calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/exec.h"

namespace gorvik::sys {

class OSExecBase : public Exec {
 public:
  Error Run(const Context& ctx, const std::vector<std::string>& argv, const ProcIO& io) final;
  Result<std::unique_ptr<Process>> Spawn(const Context& ctx, const std::vector<std::string>& argv,
                                         const ProcIO& io) final;

 protected:
  // Starts argv, which is never empty.
  virtual Result<std::unique_ptr<Process>> Start(const Context& ctx, const std::vector<std::string>& argv,
                                                 const ProcIO& io) = 0;
};

// The error for a program the search path does not have:
// "exec: \"<name>\": executable file not found in $PATH" (%PATH% on Windows).
Error ExecutableNotFound(std::string_view name);

// How the platform names the search path: "$PATH", "%PATH%".
extern const char* const kSearchPathName;

}  // namespace gorvik::sys
