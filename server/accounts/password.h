// Password hashing with Argon2id (libsodium) at its interactive limits. One
// hash takes 64 MiB, so only a few run at once; the rest wait their turn.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "shared/base/result.h"

namespace gorvik::server::accounts {

class PasswordHasher {
 public:
  explicit PasswordHasher(int max_concurrent);

  // The encoded Argon2id hash of password (salt and limits included).
  Result<std::string> Hash(std::string_view password);
  // True when password matches the encoded hash.
  bool Verify(const std::string& encoded, std::string_view password);
  // Spends the time of one verification without a stored hash, so that an
  // unknown user name answers as slowly as a wrong password.
  void VerifyNothing(std::string_view password);

 private:
  void Acquire();
  void Release();

  int free_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::once_flag dummy_once_;
  std::string dummy_;
};

}  // namespace gorvik::server::accounts
