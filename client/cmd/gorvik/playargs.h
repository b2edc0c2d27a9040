// The play command's arguments: WAD inputs before "--", engine arguments
// after it.
#pragma once

#include <string>
#include <vector>

#include "shared/base/result.h"

namespace gorvik::cmd {

struct PlayArgs {
  std::string input;                      // the main input
  std::vector<std::string> extra_inputs;  // gathered with it
  std::vector<std::string> engine_args;   // after "--"
};

// args as parsed; dash is how many stood before a "--" (-1: none).
Result<PlayArgs> SplitPlayArgs(const std::vector<std::string>& args, int dash);

}  // namespace gorvik::cmd
