/*
 * Fills the CryptoAPI table by binding each libcrypto function under its own name, and gives
 * callers access to that table through Crypto().
 */
#include "shared/digest/crypto_api.h"

#include "shared/dynlib/dynlib.h"

namespace gorvik::digest {
namespace {

constexpr dynlib::LibraryName kLibCrypto{"libcrypto.so.3", "libcrypto-3-x64.dll", "libssl3"};

// One line per function: the member and the symbol share the name.
#define GORVIK_BIND(fn) bind(c.fn, #fn)

// A function added to CryptoAPI needs a line here too, or its pointer keeps the null it starts
// with.
void Fill(dynlib::Binder& bind, CryptoAPI& c) {
  GORVIK_BIND(EVP_sha256);
  GORVIK_BIND(EVP_md5);
  GORVIK_BIND(EVP_MD_CTX_new);
  GORVIK_BIND(EVP_MD_CTX_free);
  GORVIK_BIND(EVP_DigestInit_ex);
  GORVIK_BIND(EVP_DigestUpdate);
  GORVIK_BIND(EVP_DigestFinal_ex);
  GORVIK_BIND(EVP_PKEY_new_raw_public_key);
  GORVIK_BIND(EVP_PKEY_free);
  GORVIK_BIND(EVP_DigestVerifyInit);
  GORVIK_BIND(EVP_DigestVerify);
}
#undef GORVIK_BIND

Result<CryptoAPI> LoadCrypto() { return dynlib::LoadTable<CryptoAPI>(kLibCrypto, Fill); }

}  // namespace

Result<const CryptoAPI*> Crypto() { return dynlib::LoadOnce<CryptoAPI, LoadCrypto>(); }

}  // namespace gorvik::digest
