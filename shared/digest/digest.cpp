#include "shared/digest/digest.h"

#include "shared/base/format.h"
#include "shared/digest/crypto_api.h"
#include "shared/digest/sha256_portable.h"

namespace gorvik::digest {

struct Sha256::State {
  const CryptoAPI* crypto = nullptr;  // null: libcrypto is missing, the portable code hashes
  EVP_MD_CTX* ctx = nullptr;
  detail::PortableSha256 portable;
};

Sha256::Sha256() : st_(std::make_unique<State>()) {
  if (auto c = Crypto(); c.ok()) {
    st_->crypto = *c;
    st_->ctx = st_->crypto->EVP_MD_CTX_new();
    st_->crypto->EVP_DigestInit_ex(st_->ctx, st_->crypto->EVP_sha256(), nullptr);
  }
}

Sha256::~Sha256() {
  if (st_->crypto != nullptr) st_->crypto->EVP_MD_CTX_free(st_->ctx);
}

void Sha256::Update(std::string_view data) {
  if (data.empty()) return;
  if (st_->crypto != nullptr) {
    st_->crypto->EVP_DigestUpdate(st_->ctx, data.data(), data.size());
  } else {
    st_->portable.Update(data);
  }
}

std::string Sha256::HexFinal() {
  if (st_->crypto == nullptr) {
    const auto md = st_->portable.Final();
    return HexEncode(std::string_view(reinterpret_cast<const char*>(md.data()), md.size()));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  st_->crypto->EVP_DigestFinal_ex(st_->ctx, md, &n);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), n));
}

struct Md5::State {
  const CryptoAPI* crypto = nullptr;  // null: libcrypto is missing
  EVP_MD_CTX* ctx = nullptr;
};

Md5::Md5() : st_(std::make_unique<State>()) {
  if (auto c = Crypto(); c.ok()) {
    st_->crypto = *c;
    st_->ctx = st_->crypto->EVP_MD_CTX_new();
    st_->crypto->EVP_DigestInit_ex(st_->ctx, st_->crypto->EVP_md5(), nullptr);
  }
}

Md5::~Md5() {
  if (st_->crypto != nullptr) st_->crypto->EVP_MD_CTX_free(st_->ctx);
}

bool Md5::Available() const { return st_->crypto != nullptr; }

void Md5::Update(std::string_view data) {
  if (st_->crypto != nullptr && !data.empty()) st_->crypto->EVP_DigestUpdate(st_->ctx, data.data(), data.size());
}

std::string Md5::HexFinal() {
  if (st_->crypto == nullptr) return "";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  st_->crypto->EVP_DigestFinal_ex(st_->ctx, md, &n);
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
