#include "client/internal/httpauth/httpauth.h"

namespace gorvik::httpauth {

std::unique_ptr<SecretBackend> NewPlatformBackend(sys::FS& fs, sys::Env& /*env*/, const std::string& config_dir,
                                                  std::ostream* notice) {
  return NewFileBackend(fs, config_dir, notice);
}

}  // namespace gorvik::httpauth
