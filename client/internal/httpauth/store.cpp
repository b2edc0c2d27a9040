/*
 * Looks credentials up in memory, then in the secret backend, then in config.toml, and stops at
 * the first hit. Changes go through the same layers in the same order. The mutex guards the two
 * maps and is released before any backend or file access.
 */
#include "client/internal/config/config.h"
#include "client/internal/httpauth/httpauth.h"
#include "shared/base/format.h"

namespace gorvik::httpauth {

// The backend may be null, and each use checks for it. fs is held by reference and must outlive
// the store.
ConfigStore::ConfigStore(sys::FS& fs, std::string config_path, std::unique_ptr<SecretBackend> backend)
    : fs_(fs), config_path_(std::move(config_path)), backend_(std::move(backend)) {}

std::optional<Credential> ConfigStore::Get(const std::string& key) {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (auto it = mem_.find(key); it != mem_.end()) return it->second;
  }
  if (backend_) {
    auto found = backend_->Read(key);
    // A failed read counts as not found, so the look-up goes on. A hit is not copied into memory.
    if (found.ok() && *found) return **found;
  }
  if (IsTokenKey(key)) {
    // A token written into config.toml by an older build.
    auto cfg = config::Load(fs_, config_path_);
    if (cfg.ok() && !cfg->account_token.empty()) {
      return Credential{.user = cfg->account_username, .secret = cfg->account_token};
    }
  }
  return std::nullopt;
}

// Remembers the name for this run only; Username sees it, while Get does not.
Error ConfigStore::SaveUsername(const std::string& key, const std::string& user) {
  std::lock_guard<std::mutex> l(mu_);
  users_[key] = user;
  return Error();
}

std::string ConfigStore::Username(const std::string& key) {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (auto it = users_.find(key); it != users_.end()) return it->second;
  }
  if (backend_) {
    auto found = backend_->Read(key);
    if (found.ok() && *found) return (*found)->user;
  }
  auto cfg = config::Load(fs_, config_path_);
  if (!cfg.ok()) return "";
  return IsTokenKey(key) ? cfg->account_username : cfg->update_username;
}

Error ConfigStore::SetPassword(const std::string& key, const std::string& user, const std::string& secret) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Set before the backend is tried, so the credential serves this run even if storing it fails.
    mem_[key] = Credential{.user = user, .secret = secret};
    users_[key] = user;
  }
  if (backend_) {
    if (Error err = backend_->Write(key, Credential{.user = user, .secret = secret}); !err.ok()) {
      return Errorf("store credentials in %s: %w", backend_->Describe(), err);
    }
  }
  // For a Basic key the name goes only to memory and the backend; config.toml is left alone.
  if (!IsTokenKey(key)) return Error();
  return config::Update(fs_, config_path_, [&](config::Config& c) -> Error {
    c.account_username = user;
    c.account_token.clear();  // the token lives in the credential store only
    return Error();
  });
}

Error ConfigStore::Delete(const std::string& key) {
  {
    std::lock_guard<std::mutex> l(mu_);
    mem_.erase(key);
    users_.erase(key);
  }
  if (backend_) {
    if (Error err = backend_->Erase(key); !err.ok()) {
      return Errorf("remove credentials from %s: %w", backend_->Describe(), err);
    }
  }
  auto cfg = config::Load(fs_, config_path_);
  if (!cfg.ok()) return Error();
  const bool token = IsTokenKey(key);
  // With nothing to clear, config.toml is not rewritten. A token key needs both account fields
  // empty for this, a Basic key just update_username.
  if (token ? cfg->account_username.empty() && cfg->account_token.empty() : cfg->update_username.empty()) {
    return Error();
  }
  return config::Update(fs_, config_path_, [&](config::Config& c) -> Error {
    if (token) {
      c.account_username.clear();
      c.account_token.clear();
    } else {
      c.update_username.clear();
    }
    return Error();
  });
}

// Clears memory and the backend for all keys, but does not touch config.toml.
Error ConfigStore::Reset() {
  {
    std::lock_guard<std::mutex> l(mu_);
    mem_.clear();
    users_.clear();
  }
  if (backend_) {
    if (Error err = backend_->EraseAll(); !err.ok()) {
      return Errorf("remove credentials from %s: %w", backend_->Describe(), err);
    }
  }
  return Error();
}

}  // namespace gorvik::httpauth
