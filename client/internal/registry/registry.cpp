/*
 * Keeps engine adapters in an ordered map keyed by lower-cased ID, so storing and looking up fold
 * case the same way and listings come out sorted whatever the order of registration.
 */
#include "client/internal/registry/registry.h"

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/gzdoom/gzdoom.h"
#include "shared/base/strings.h"

namespace gorvik::registry {

void Registry::Register(std::shared_ptr<engines::Engine> engine) {
  std::string key = strs::ToLower(engine->ID());
  // The map's share of an earlier adapter under the same key is dropped here, so a raw pointer got
  // from Get or All may dangle afterwards.
  engines_.insert_or_assign(std::move(key), std::move(engine));
}

engines::Engine* Registry::Get(std::string_view id) const {
  auto it = engines_.find(strs::ToLower(id));
  return it == engines_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Registry::IDs() const {
  std::vector<std::string> ids;
  for (const auto& [id, engine] : engines_) ids.push_back(id);
  return ids;
}

std::vector<engines::Engine*> Registry::All() const {
  std::vector<engines::Engine*> all;
  for (const auto& [id, engine] : engines_) all.push_back(engine.get());
  return all;
}

Registry Default(sys::HTTPClient& http, sys::FS& fs, const sys::Env& env) {
  Registry r;
  r.Register(std::make_shared<engines::dsda::Engine>(http, fs, env));
  r.Register(std::make_shared<engines::gzdoom::Engine>(http, fs, env));
  return r;
}

}  // namespace gorvik::registry
