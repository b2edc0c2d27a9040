// A fresh Ed25519 key pair made for one test, to sign manifests the way the
// release publisher does. Never a key kept in the repository.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace gorvik::testsupport {

class SigningKey {
 public:
  SigningKey();  // generates a new key pair
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The raw 32-byte public key in standard base64.
  const std::string& PublicKeyBase64() const { return public_b64_; }
  // The detached signature of message in standard base64, as served in the
  // manifest's ".sig" companion.
  std::string Sign(std::string_view message) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string public_b64_;
};

}  // namespace gorvik::testsupport
