#include "shared/digest/digest.h"

#include <vector>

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
  if (auto c = Crypto()) {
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

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.HexFinal();
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Base64 is written out here rather than taken from libcrypto: it is a
// table lookup, and this way it works without that library.
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of c, or -1 outside the alphabet.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve(4 * ((data.size() + 2) / 3));
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(data[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  if (clean.size() % 4 != 0)
    return Errorf("illegal base64 data at input byte %d", static_cast<int>(clean.size() / 4 * 4));
  // Padding may only close the text: at most two "=", nothing after them.
  std::size_t pad = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    if (c == '=') {
      if (i + 2 < clean.size()) return Errorf("illegal base64 data at input byte %d", static_cast<int>(i));
      ++pad;
      continue;
    }
    if (pad > 0 || Sextet(c) < 0) return Errorf("illegal base64 data at input byte %d", static_cast<int>(i));
  }
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t i = 0; i < clean.size(); i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 6 | static_cast<std::uint32_t>(std::max(Sextet(clean[i + k]), 0));
    for (int k = 0; k < 3; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 0xff);
  }
  out.resize(out.size() - pad);
  return out;
}

Error VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return Error::Of(kErrBadSignature);
  auto crypto = Crypto();
  if (!crypto) return Errorf("ed25519: %w", crypto.error());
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
