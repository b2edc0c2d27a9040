/*
 * Divides the play command's arguments at the "--" position into a main input, extra inputs and
 * engine arguments.
 */
#include "client/cmd/gorvik/playargs.h"

#include "shared/base/error.h"

namespace gorvik::cmd {

Result<PlayArgs> SplitPlayArgs(const std::vector<std::string>& args, int dash) {
  // Capped at the argument count to keep the iterators below in range. For a.wad b.wad -fast with
  // dash 2, the input is a.wad, the extra input b.wad and the engine argument -fast.
  const std::size_t n = dash < 0 ? args.size() : std::min(args.size(), static_cast<std::size_t>(dash));
  // Also the case when "--" comes first, even if engine arguments follow.
  if (n == 0) return Error::New("no WAD input given (usage: gorvik play <input>... [-- <engine-args>...])");
  PlayArgs p;
  p.input = args[0];
  p.extra_inputs.assign(args.begin() + 1, args.begin() + static_cast<std::ptrdiff_t>(n));
  p.engine_args.assign(args.begin() + static_cast<std::ptrdiff_t>(n), args.end());
  return p;
}

}  // namespace gorvik::cmd
