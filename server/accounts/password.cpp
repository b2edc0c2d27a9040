/*
 * Runs Argon2id through libsodium behind a counting semaphore made of a mutex, a condition
 * variable and free_, so that hashing and verifying share one bound on memory.
 */
#include "server/accounts/password.h"

#include <sodium.h>

namespace gorvik::server::accounts {

// A limit below 1 becomes 1; with no slot at all, Acquire would wait forever.
PasswordHasher::PasswordHasher(int max_concurrent) : free_(max_concurrent < 1 ? 1 : max_concurrent) {
  if (sodium_init() < 0) std::abort();  // libsodium could not start: no safe way on
}

void PasswordHasher::Acquire() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return free_ > 0; });
  --free_;
}

void PasswordHasher::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++free_;
  }
  cv_.notify_one();
}

Result<std::string> PasswordHasher::Hash(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  Acquire();
  // The INTERACTIVE limits are written into the encoded string, so hashes stored earlier still
  // verify if these change.
  int rc = crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                             crypto_pwhash_MEMLIMIT_INTERACTIVE);
  Release();
  if (rc != 0) return Error::New("accounts: hash password: out of memory");
  return std::string(out);
}

bool PasswordHasher::Verify(const std::string& encoded, std::string_view password) {
  Acquire();
  int rc = crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size());
  Release();
  return rc == 0;
}

// The dummy hash is made once, on first use, so that first call also pays for a Hash.
void PasswordHasher::VerifyNothing(std::string_view password) {
  std::call_once(dummy_once_, [&] {
    auto h = Hash("not a password of anyone");
    if (h.ok()) dummy_ = *h;
  });
  if (!dummy_.empty()) (void)Verify(dummy_, password);
}

}  // namespace gorvik::server::accounts
