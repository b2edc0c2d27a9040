/*
 * Makes an Ed25519 key pair with libgcrypt and signs messages with it, passing keys, data and
 * signatures as S-expressions. Impl holds the whole generated key; the constructor takes the
 * public point from it and Sign the private part. TokenBytes turns the numbers found inside into
 * fixed-width bytes before they are base64-encoded.
 */
#include <gcrypt.h>

#include <cstdlib>

#include "shared/digest/digest.h"
#include "tests/support/signing.h"

namespace gorvik::testsupport {
namespace {

// The value of token name inside sexp, left-padded to size bytes (libgcrypt
// may drop leading zero bytes); a 0x40 prefix marks a compressed point.
std::string TokenBytes(gcry_sexp_t sexp, const char* name, std::size_t size) {
  gcry_sexp_t tok = gcry_sexp_find_token(sexp, name, 0);
  if (!tok) std::abort();
  std::size_t len = 0;
  const char* data = gcry_sexp_nth_data(tok, 1, &len);
  std::string out(data, len);
  gcry_sexp_release(tok);
  // The length test comes first, so a 32-byte value that happens to begin with 0x40 stays whole.
  // For size 32, 33 bytes with the prefix lose one, and 31 bytes gain one leading zero.
  if (out.size() == size + 1 && static_cast<unsigned char>(out[0]) == 0x40) out.erase(0, 1);
  if (out.size() < size) out.insert(0, size - out.size(), '\0');
  return out;
}

}  // namespace

struct SigningKey::Impl {
  gcry_sexp_t key = nullptr;
};

SigningKey::SigningKey() : impl_(std::make_unique<Impl>()) {
  digest::Sha256Hex("");  // initialises libgcrypt
  gcry_sexp_t params = nullptr;
  if (gcry_sexp_build(&params, nullptr, "(genkey(ecc(curve Ed25519)(flags eddsa)))") != 0 ||
      gcry_pk_genkey(&impl_->key, params) != 0)
    std::abort();
  gcry_sexp_release(params);
  gcry_sexp_t pub = gcry_sexp_find_token(impl_->key, "public-key", 0);
  public_b64_ = digest::Base64Encode(TokenBytes(pub, "q", 32));
  gcry_sexp_release(pub);
}

SigningKey::~SigningKey() { gcry_sexp_release(impl_->key); }

std::string SigningKey::Sign(std::string_view message) const {
  gcry_sexp_t data = nullptr, sig = nullptr;
  gcry_sexp_t secret = gcry_sexp_find_token(impl_->key, "private-key", 0);
  // %b consumes two arguments, an int length and then a pointer, hence the cast.
  if (gcry_sexp_build(&data, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data()) != 0 ||
      gcry_pk_sign(&sig, data, secret) != 0)
    std::abort();
  // An Ed25519 signature is r followed by s, 32 bytes each; an unpadded r would shift s.
  std::string raw = TokenBytes(sig, "r", 32) + TokenBytes(sig, "s", 32);
  gcry_sexp_release(data);
  gcry_sexp_release(sig);
  gcry_sexp_release(secret);
  return digest::Base64Encode(raw);
}

}  // namespace gorvik::testsupport
