// The one bundle of what the program runs over: the user's directories, the
// OS seams, the engine registry and the console's dialogue. Built once at
// start-up and passed whole, to the commands and to the play flow alike.
#pragma once

#include <iosfwd>
#include <string>

#include "client/internal/config/config.h"
#include "client/internal/download/download.h"
#include "client/internal/platform/paths.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/registry/registry.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"

namespace gorvik::seams {

struct Seams {
  platform::Paths paths;
  sys::FS* fs = nullptr;
  sys::Exec* exec = nullptr;
  sys::Env* env = nullptr;
  sys::Clock* clock = nullptr;
  sys::HTTPClient* http = nullptr;
  registry::Registry* registry = nullptr;
  prompt::IOPrompter* prompter = nullptr;
  // Asked before every download; nullptr approves silently.
  download::Confirmer* confirm = nullptr;
  std::istream* in = nullptr;
  std::ostream* out = nullptr;  // the dialogue's lines
  std::ostream* err = nullptr;  // warnings and notices
  std::string temp_dir;         // staging; "" is the system's
  std::string user_agent = "gorvik";

  // Reads config.toml afresh (defaults when it does not exist).
  Result<config::Config> LoadConfig() const;
};

}  // namespace gorvik::seams
