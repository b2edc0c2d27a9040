#include "shared/digest/digest.h"

#include <string>

#include "shared/base/format.h"
#include "shared/digest/crypto_api.h"
#include "shared/digest/sha256_portable.h"

namespace gorvik::digest {

namespace {
// Inputs up to this size are hashed by the built-in code: opening and
// initialising libcrypto costs milliseconds, more than hashing them. Until
// an input grows past it, its bytes are held here (bounded memory).
constexpr std::size_t kSmallInput = 64 * 1024;
}  // namespace

struct Sha256::State {
  const CryptoAPI* crypto = nullptr;  // set once the input outgrew `held` and libcrypto opened
  EVP_MD_CTX* ctx = nullptr;
  bool portable_only = false;  // the input outgrew `held` and libcrypto is missing
  std::string held;            // the input so far, while it is small
  detail::PortableSha256 portable;
};

Sha256::Sha256() : st_(std::make_unique<State>()) {}

Sha256::~Sha256() {
  if (st_->crypto != nullptr) st_->crypto->EVP_MD_CTX_free(st_->ctx);
}

void Sha256::Update(std::string_view data) {
  if (data.empty()) return;
  State& st = *st_;
  if (st.crypto != nullptr) {
    st.crypto->EVP_DigestUpdate(st.ctx, data.data(), data.size());
    return;
  }
  if (st.portable_only) {
    st.portable.Update(data);
    return;
  }
  if (st.held.size() + data.size() <= kSmallInput) {
    st.held.append(data);
    return;
  }
  // Large: libcrypto from here on, starting with what was held.
  if (auto c = Crypto(); c.ok()) {
    st.crypto = *c;
    st.ctx = st.crypto->EVP_MD_CTX_new();
    st.crypto->EVP_DigestInit_ex(st.ctx, st.crypto->EVP_sha256(), nullptr);
    st.crypto->EVP_DigestUpdate(st.ctx, st.held.data(), st.held.size());
    st.crypto->EVP_DigestUpdate(st.ctx, data.data(), data.size());
  } else {
    st.portable_only = true;
    st.portable.Update(st.held);
    st.portable.Update(data);
  }
  std::string().swap(st.held);
}

std::string Sha256::HexFinal() {
  State& st = *st_;
  if (st.crypto == nullptr) {
    if (!st.portable_only) st.portable.Update(st.held);
    const auto md = st.portable.Final();
    return HexEncode(std::string_view(reinterpret_cast<const char*>(md.data()), md.size()));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  st.crypto->EVP_DigestFinal_ex(st.ctx, md, &n);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), n));
}

Error VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return Error::Of(kErrBadSignature);
  auto crypto = Crypto();
  if (!crypto.ok()) return Errorf("ed25519: %w", crypto.error());
  const CryptoAPI& c = **crypto;
  EVP_PKEY* key = c.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(public_key.data()), 32);
  if (key == nullptr) return Error::Of(kErrBadSignature);
  EVP_MD_CTX* ctx = c.EVP_MD_CTX_new();
  const bool ok = ctx != nullptr && c.EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                  c.EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  c.EVP_MD_CTX_free(ctx);
  c.EVP_PKEY_free(key);
  return ok ? Error() : Error::Of(kErrBadSignature);
}

}  // namespace gorvik::digest
