// The command line of gorvik-server: words pick the command, flags may stand
// anywhere ("--data DIR" or "--data=DIR"), and "--help" asks for the help of
// the command the words name.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/result.h"

namespace gorvik::server::cmd {

struct FlagSpec {
  const char* name;  // without "--"
  bool takes_value;
  bool repeatable;
};

struct Args {
  std::vector<std::string> words;                          // command words and positional arguments
  std::map<std::string, std::vector<std::string>> values;  // flag -> values given (in order)
  bool help = false;

  bool Has(const std::string& flag) const { return values.count(flag) != 0; }
  // The last value of a flag, or fallback.
  std::string Get(const std::string& flag, const std::string& fallback = "") const;
};

// Parses argv (without the program name) against the known flags; "--"
// ends the flags.
Result<Args> Parse(const std::vector<std::string>& argv, const std::vector<FlagSpec>& flags);

}  // namespace gorvik::server::cmd
