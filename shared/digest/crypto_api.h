// libcrypto (OpenSSL 3), opened at the first use rather than linked: it is
// large and costly to relocate, and most commands never hash or verify. The
// headers give the types and constants; calls go through CryptoAPI.
#pragma once

#include <openssl/evp.h>

#include "shared/base/result.h"

namespace gorvik::digest {

// The libcrypto functions this component calls, named as in the library.
struct CryptoAPI {
  decltype(&::EVP_sha256) EVP_sha256 = nullptr;
  decltype(&::EVP_md5) EVP_md5 = nullptr;
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;
  decltype(&::EVP_PKEY_new_raw_public_key) EVP_PKEY_new_raw_public_key = nullptr;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
  decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit = nullptr;
  decltype(&::EVP_DigestVerify) EVP_DigestVerify = nullptr;
};

// libcrypto, opened once per process on the first call; later calls get the
// same table, or the same error (the library or a function missing).
Result<const CryptoAPI*> Crypto();

}  // namespace gorvik::digest
