/*
 * Lists the fixed Linux game directories and adds one under HOME when HOME is absolute; steam, gog
 * and package_dirs stay empty.
 */
#include "client/internal/platform/gamedirs.h"
#include "client/internal/sys/filepath.h"

namespace gorvik::platform {

GameDirs HostGameDirs(const sys::Env& env) {
  GameDirs d;
  d.engine_dirs = {"/usr/games"};
  d.iwad_dirs = {"/usr/share/games/doom", "/usr/local/share/games/doom"};
  if (std::string home = env.Get("HOME"); sys::filepath::IsAbs(home)) {
    d.iwad_dirs.push_back(sys::filepath::Join(home, ".local", "share", "games", "doom"));
  }
  return d;
}

}  // namespace gorvik::platform
