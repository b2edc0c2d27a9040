/*
 * Supplies the fixed list of action names that key bindings can refer to, in one agreed order.
 */
#include "client/internal/profiles/profile.h"

namespace gorvik::profiles {

// Built on the first call, which C++ makes thread-safe, and shared afterwards; the returned
// reference stays valid until program exit.
const std::vector<std::string>& CanonicalKeyActions() {
  // clang-format off
  static const std::vector<std::string> kActions = {
      "move_forward", "move_back",  "strafe_left",    "strafe_right",    "turn_left",       "turn_right",
      "run",          "strafe_modifier", "jump",      "crouch",          "fire",            "alt_fire",
      "use",          "reload",     "weapon_prev",    "weapon_next",     "weapon_1",        "weapon_2",
      "weapon_3",     "weapon_4",   "weapon_5",       "weapon_6",        "weapon_7",        "weapon_8",
      "weapon_9",     "automap_toggle", "automap_zoom_in", "automap_zoom_out", "screenshot"};
  // clang-format on
  return kActions;
}

}  // namespace gorvik::profiles
