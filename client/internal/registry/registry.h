// The engine registry: engine ID (lower case) -> adapter. Filled once at
// start-up and only read afterwards.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/engines/engine.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::registry {

class Registry {
 public:
  // Stores engine under its lower-cased ID, replacing an earlier one.
  void Register(std::shared_ptr<engines::Engine> engine);
  // The engine for id, ignoring letter case; nullptr when none.
  engines::Engine* Get(std::string_view id) const;
  // Every key, sorted by bytes.
  std::vector<std::string> IDs() const;
  // The engines in the order of IDs.
  std::vector<engines::Engine*> All() const;

 private:
  std::map<std::string, std::shared_ptr<engines::Engine>> engines_;
};

// A registry with every built-in adapter, DSDA-Doom first and GZDoom second. They download with
// http and touch files through fs; env locates per-user engine directories.
// All three must outlive the registry.
Registry Default(sys::HTTPClient& http, sys::FS& fs, const sys::Env& env);

}  // namespace gorvik::registry
