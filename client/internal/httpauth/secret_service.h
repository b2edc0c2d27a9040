#pragma once

#include <memory>

#include "client/internal/httpauth/httpauth.h"

namespace gorvik::httpauth {

// The desktop keyring through the Secret Service, when a session bus is
// there and a keyring answers on it; nullptr otherwise.
std::unique_ptr<SecretBackend> NewSecretService(sys::Env& env);

}  // namespace gorvik::httpauth
