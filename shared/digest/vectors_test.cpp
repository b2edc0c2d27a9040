// Published test vectors, checked on every build (each links its own
// cryptography library).
#include <gtest/gtest.h>

#include "shared/digest/digest.h"

namespace gorvik::digest {
namespace {

// Turns pairs of hex digits into raw bytes: "72" becomes the single byte 'r'. The i + 1 bound
// holds for an empty string and drops an odd last digit; std::stoi throws if a pair does not start
// with a hex digit.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(Vectors, Sha256) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  const std::string block(1000, 'a');
  // A million bytes in pieces of 1000. As 1000 is 15 * 64 + 40, the pieces end at varying places
  // within SHA-256's 64-byte blocks: 40 bytes in after the first, 16 after the second.
  for (int i = 0; i < 1000; ++i) h.Update(block);
  EXPECT_EQ(h.HexFinal(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// RFC 1321, appendix A.5, fed in pieces.
TEST(Vectors, Md5) {
  // Feeds data in pieces of chunk bytes, which must not be 0 or the loop would not advance; substr
  // shortens the last piece. Empty data never reaches Update, so that case checks the digest of a
  // hash that was fed nothing.
  auto md5 = [](std::string_view data, std::size_t chunk) {
    Md5 h;
    EXPECT_TRUE(h.Available());
    for (std::size_t off = 0; off < data.size(); off += chunk) h.Update(data.substr(off, chunk));
    return h.HexFinal();
  };
  EXPECT_EQ(md5("", 1), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5("abc", 1), "900150983cd24fb0d6963f7d28e17f72");
  // 80 digits in sevens: nine pieces make 63 bytes, so the tenth straddles the 64-byte block
  // boundary, and the last piece holds 3.
  EXPECT_EQ(md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890", 7),
            "57edf4a22be3c955ac49da2e2107b67a");
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Vectors, Ed25519) {
  struct {
    const char* pub;
    const char* msg;
    const char* sig;
  } cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
       "4655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302ae"
       "eb00d291612bb0c00"},
  };
  for (const auto& c : cases) {
    const std::string pub = Unhex(c.pub), msg = Unhex(c.msg), sig = Unhex(c.sig);
    EXPECT_TRUE(VerifyEd25519(pub, msg, sig).ok()) << c.pub;
    std::string bad = sig;
    // Flips one bit of the sixth byte (0x60 becomes 0x61 in the first case), leaving the length
    // right, so the refusal comes from the signature's content.
    bad[5] = static_cast<char>(bad[5] ^ 1);
    EXPECT_TRUE(VerifyEd25519(pub, msg, bad).Is(kErrBadSignature)) << c.pub;
    EXPECT_TRUE(VerifyEd25519(pub, msg + "x", sig).Is(kErrBadSignature)) << c.pub;
    // A key or signature one byte short is refused the same way.
    EXPECT_TRUE(VerifyEd25519(pub.substr(1), msg, sig).Is(kErrBadSignature)) << c.pub;
    EXPECT_TRUE(VerifyEd25519(pub, msg, sig.substr(1)).Is(kErrBadSignature)) << c.pub;
  }
}

}  // namespace
}  // namespace gorvik::digest
