// The GZDoom argument vector.
#include "client/internal/engines/gzdoom/gzdoom.h"
#include "client/internal/engines/gzdoom/ini.h"
#include "client/internal/sys/filepath.h"

namespace gorvik::engines::gzdoom {

std::vector<std::string> ArgsFor(const LaunchRequest& req) {
  std::vector<std::string> args = {"-iwad", req.iwad_path};
  if (!req.install_dir.empty()) {
    args.insert(args.end(), {"-config", sys::filepath::Join(req.install_dir, kConfigName)});
  }
  const auto& g = req.profile.gameplay;
  if (g.pistol_start) args.insert(args.end(), {"+set", "sv_pistolstart", *g.pistol_start ? "1" : "0"});
  // Jumping and crouching live in dmflags, which GZDoom never saves: only
  // the command line sets them. 2 allows, 1 forbids.
  if (g.jump) args.insert(args.end(), {"+set", "sv_jump", *g.jump ? "2" : "1"});
  if (g.crouch) args.insert(args.end(), {"+set", "sv_crouch", *g.crouch ? "2" : "1"});
  // Autoaim follows freelook unless the profile states it: aiming with the
  // mouse wants no autoaim, and the other way round.
  if (g.autoaim) {
    args.insert(args.end(), {"+set", "autoaim", *g.autoaim ? "35" : "0"});
  } else if (g.freelook) {
    args.insert(args.end(), {"+set", "autoaim", *g.freelook ? "0" : "35"});
  }
  args.insert(args.end(), req.extra_args.begin(), req.extra_args.end());
  return args;
}

}  // namespace gorvik::engines::gzdoom
