/*
 * Prefers the desktop keyring when it answers and otherwise falls back to the credentials file;
 * only the file store uses notice.
 */
#include "client/internal/httpauth/httpauth.h"
#include "client/internal/httpauth/secret_service.h"

namespace gorvik::httpauth {

std::unique_ptr<SecretBackend> NewPlatformBackend(sys::FS& fs, sys::Env& env, const std::string& config_dir,
                                                  std::ostream* notice) {
  if (auto svc = NewSecretService(env)) return svc;
  return NewFileBackend(fs, config_dir, notice);
}

}  // namespace gorvik::httpauth
