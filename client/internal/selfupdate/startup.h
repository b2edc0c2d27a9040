// The start-up update check: at most once a day, beside the command, a
// quiet look at the release manifest that yields a one-line notice when a
// newer release exists.
#pragma once

#include <string>

#include "client/internal/sys/clock.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::selfupdate {

struct StartupInputs {
  sys::FS* fs = nullptr;
  sys::HTTPClient* http = nullptr;  // no credentials, no prompts, a short timeout
  sys::Clock* clock = nullptr;
  std::string config_path;
  std::string state_path;
  std::string current_version;
  std::string public_key;  // empty: no check
};

// The notice ("" for none). Nothing is shown and nothing recorded when the
// check fails; a successful one sets last_update_check (and the newest
// release seen) under the state directory's lock, and writes nothing when
// state.json cannot be read.
std::string StartupCheck(const sys::Context& ctx, const StartupInputs& in, const std::string& command);

}  // namespace gorvik::selfupdate
