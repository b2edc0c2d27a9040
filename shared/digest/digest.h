// SHA-256 digests, standard base64 and Ed25519 signature checks.
//
// libcrypto (OpenSSL) is opened at the first use, not at start-up; inputs of
// up to 64 KiB are hashed by a built-in SHA-256 without it. Hashing never
// fails for want of it (the built-in code stands in); an Ed25519 check does,
// with the reason. Base64 needs no library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shared/base/result.h"

namespace gorvik::digest {

// Streaming SHA-256. Feed with Update, finish with HexFinal (once).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  // The digest as 64 lower-case hexadecimal digits.
  std::string HexFinal();

 private:
  struct State;
  std::unique_ptr<State> st_;
};

// The SHA-256 of data as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

// Lower-case hexadecimal text of bytes.
std::string HexEncode(std::string_view bytes);

// Standard base64 (RFC 4648 alphabet with "=" padding).
std::string Base64Encode(std::string_view data);
// Decodes standard padded base64; line breaks are ignored, anything else
// outside the alphabet is an error.
Result<std::string> Base64Decode(std::string_view text);

inline constexpr Sentinel kErrBadSignature{"signature verification failed"};

// Checks that signature (64 bytes) is a valid Ed25519 signature of message
// under the raw 32-byte public key: no error when it is; kErrBadSignature when
// it is not (wrong sizes included); another error when the check cannot be
// made (libcrypto cannot be opened).
Error VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace gorvik::digest
