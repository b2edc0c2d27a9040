/*
 * Turns the configure-time version text into one string, built at the first Version() call, which
 * the "version" action prints.
 */
#include <ostream>

#include "client/cmd/gorvik/commands.h"

namespace gorvik::cmd {

extern const char* const kBuildVersion;  // generated at configure time

const std::string& Version() {
  static const std::string v = kBuildVersion;
  return v;
}

void AddVersionActions(Actions& a, Deps&) {
  a["version"] = [](cli::Invocation& inv) {
    *inv.out << Version() << "\n";
    return Error();
  };
}

}  // namespace gorvik::cmd
