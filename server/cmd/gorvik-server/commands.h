// The commands of gorvik-server and the table that dispatches them.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "server/cmd/gorvik-server/args.h"
#include "server/cmd/gorvik-server/settings.h"

namespace gorvik::server::cmd {

struct Context {
  const Settings& settings;
  const std::vector<std::string>& args;  // positional arguments after the command words
  std::ostream& out;
  std::ostream& err;
  std::string pause;    // --pause of idgames sync
  std::string expires;  // --expires of release publish and refresh
};

struct Command {
  std::vector<std::string> words;  // {"wad", "verify"}
  const char* usage;               // arguments after the words
  const char* summary;
  const char* details;
  std::size_t min_args;
  std::size_t max_args;  // SIZE_MAX: any number
  std::function<Error(const Context&)> run;
};

const std::vector<Command>& Commands();
const std::vector<FlagSpec>& Flags();

// The whole program: returns the exit status.
int Main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

Error RunServe(const Context& ctx);

}  // namespace gorvik::server::cmd
