// SHA-256, MD5 and Ed25519 on Windows through libgcrypt, linked in.
#include <gcrypt.h>

#include <mutex>

#include "shared/base/format.h"
#include "shared/digest/digest.h"

namespace gorvik::digest {
namespace {

// libgcrypt must be initialised once before any other call.
void InitGcrypt() {
  // Each constructor and VerifyEd25519 come through here, possibly from several threads; call_once
  // makes later callers wait until the first has finished.
  static std::once_flag once;
  std::call_once(once, [] {
    // The order matters: the version check starts the library's own set-up, and the finished mark
    // must come last.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// Releases the expression on every way out of VerifyEd25519. One that was never built is still
// null, which gcry_sexp_release accepts.
struct Sexp {
  gcry_sexp_t s = nullptr;
  ~Sexp() { gcry_sexp_release(s); }
};

}  // namespace

struct Sha256::State {
  gcry_md_hd_t md = nullptr;
};

Sha256::Sha256() : st_(std::make_unique<State>()) {
  InitGcrypt();
  gcry_md_open(&st_->md, GCRY_MD_SHA256, 0);
}

Sha256::~Sha256() { gcry_md_close(st_->md); }

void Sha256::Update(std::string_view data) {
  if (!data.empty()) gcry_md_write(st_->md, data.data(), data.size());
}

std::string Sha256::HexFinal() {
  // gcry_md_read finishes the digest and returns memory owned by the handle, so the text is made
  // before the handle is closed.
  const unsigned char* md = gcry_md_read(st_->md, GCRY_MD_SHA256);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), 32));
}

struct Md5::State {
  gcry_md_hd_t md = nullptr;
};

Md5::Md5() : st_(std::make_unique<State>()) {
  InitGcrypt();
  gcry_md_open(&st_->md, GCRY_MD_MD5, 0);
}

Md5::~Md5() { gcry_md_close(st_->md); }

// libgcrypt is linked in, so nothing has to be opened first.
bool Md5::Available() const { return true; }

void Md5::Update(std::string_view data) {
  if (!data.empty()) gcry_md_write(st_->md, data.data(), data.size());
}

std::string Md5::HexFinal() {
  const unsigned char* md = gcry_md_read(st_->md, GCRY_MD_MD5);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), 16));
}

Error VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature) {
  // The expressions below read fixed lengths through bare pointers, so the sizes must be settled
  // first.
  if (public_key.size() != 32 || signature.size() != 64) return Error::Of(kErrBadSignature);
  InitGcrypt();
  Sexp key, sig, data;
  // The 64 signature bytes are two halves: r is bytes 0 to 31 and s is bytes 32 to 63.
  if (gcry_sexp_build(&key.s, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))", 32, public_key.data()) !=
          0 ||
      gcry_sexp_build(&sig.s, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0 ||
      gcry_sexp_build(&data.s, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return Error::New("ed25519: cannot build the verification input");
  return gcry_pk_verify(sig.s, data.s, key.s) == 0 ? Error() : Error::Of(kErrBadSignature);
}

}  // namespace gorvik::digest
