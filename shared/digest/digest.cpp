#include "shared/digest/digest.h"

#include <openssl/evp.h>

#include <vector>

#include "shared/base/format.h"

namespace gorvik::digest {

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : st_(std::make_unique<State>()) {
  st_->ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(st_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(st_->ctx); }

void Sha256::Update(std::string_view data) {
  if (!data.empty()) EVP_DigestUpdate(st_->ctx, data.data(), data.size());
}

std::string Sha256::HexFinal() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(st_->ctx, md, &n);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), n));
}

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.HexFinal();
}

Result<std::string> Sha256File(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f) return f.error();
  Sha256 h;
  std::vector<char> buf(1 << 20);
  for (;;) {
    auto n = (*f)->Read(buf.data(), buf.size());
    if (!n) {
      (void)(*f)->Close();
      return n.error();
    }
    if (*n == 0) break;
    h.Update(std::string_view(buf.data(), *n));
  }
  if (Error err = (*f)->Close()) return err;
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

std::string Base64Encode(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {
bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

Result<std::string> Base64Decode(std::string_view text) {
  // EVP_DecodeBlock is lenient (it skips white space, does not check where
  // padding stands, and counts padding in its length), so the text is
  // validated here first and the padding subtracted afterwards.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') clean += c;
  if (clean.size() % 4 != 0)
    return Errorf("illegal base64 data at input byte %d", static_cast<int>(clean.size() / 4 * 4));
  std::size_t pad = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    const char c = clean[i];
    if (c == '=') {
      if (i + 2 < clean.size()) return Errorf("illegal base64 data at input byte %d", static_cast<int>(i));
      ++pad;
      continue;
    }
    if (pad > 0 || !IsBase64Char(c)) return Errorf("illegal base64 data at input byte %d", static_cast<int>(i));
  }
  std::string out(clean.size() / 4 * 3, '\0');
  if (clean.empty()) return out;
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0 || static_cast<std::size_t>(n) < pad) return Error::New("illegal base64 data");
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

bool VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(public_key.data()), 32);
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace gorvik::digest
