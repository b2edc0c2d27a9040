// The shared bundle every command receives, built once at start-up.
#pragma once

#include <iosfwd>
#include <memory>

#include "client/internal/config/config.h"
#include "client/internal/download/download.h"
#include "client/internal/platform/paths.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/registry/registry.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::cmd {

struct Deps {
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
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;

  // Reads config.toml afresh (defaults when it does not exist); a damaged
  // file is named with its repair (repair.cpp).
  Result<config::Config> LoadConfig() const;
};

}  // namespace gorvik::cmd
