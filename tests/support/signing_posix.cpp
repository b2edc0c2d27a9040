/*
 * Makes an Ed25519 key pair with OpenSSL and signs messages with it. The constructor encodes the
 * public half once and keeps the text, while the private half stays in the EVP_PKEY that Impl
 * holds until the destructor frees it. A failed key generation, export or signing call aborts the
 * test process.
 */
#include <openssl/evp.h>

#include <cstdlib>

#include "shared/digest/digest.h"
#include "tests/support/signing.h"

namespace gorvik::testsupport {

struct SigningKey::Impl {
  EVP_PKEY* key = nullptr;
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &impl_->key) != 1) std::abort();
  EVP_PKEY_CTX_free(ctx);
  unsigned char raw[32];
  std::size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(impl_->key, raw, &len) != 1) std::abort();
  public_b64_ = digest::Base64Encode(std::string_view(reinterpret_cast<char*>(raw), len));
}

SigningKey::~SigningKey() { EVP_PKEY_free(impl_->key); }

std::string SigningKey::Sign(std::string_view message) const {
  unsigned char sig[64];
  std::size_t len = sizeof sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the whole message goes through one
  // call.
  if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->key) != 1 ||
      EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    std::abort();
  EVP_MD_CTX_free(ctx);
  return digest::Base64Encode(std::string_view(reinterpret_cast<char*>(sig), len));
}

}  // namespace gorvik::testsupport
