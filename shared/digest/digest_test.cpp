/*
 * Checks the digest functions against OpenSSL, which the tests call directly, and against fixed
 * texts. The hashing tests feed the same bytes in pieces of different sizes, since Sha256 changes
 * its way of working as input grows and block hashing depends on where pieces end. The base64
 * tests cover both directions and malformed input. The Ed25519 test makes its own key and
 * signature, so it needs no stored ones.
 */
#include "shared/digest/digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "shared/digest/sha256_portable.h"

namespace gorvik::digest {
namespace {

// OpenSSL's own digest, the reference.
std::string LibrarySha256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr), 1);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(md), n));
}

// The published vectors are in vectors_test.cpp (run on both builds).
TEST(Sha256, StreamingAgreesWithOneShot) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // 31 is odd, so the low byte runs through all 256 values before it repeats.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  Sha256 h;
  // The size is no multiple of 1000, so the last piece is a short one of 745 bytes; substr cuts it
  // to fit.
  for (std::size_t off = 0; off < big.size(); off += 1000) h.Update(std::string_view(big).substr(off, 1000));
  const std::string streamed = h.HexFinal();
  EXPECT_EQ(streamed, Sha256Hex(big));
  EXPECT_EQ(streamed.size(), 64u);
}

// The stand-in used without libcrypto: the FIPS 180-4 vectors, every
// padding boundary around one and two blocks, and odd feeding splits, each
// checked against the library's digest.
TEST(Sha256, PortableMatchesLibrary) {
  // chunk must be above zero or the loop would not end. Empty data makes no Update call, which
  // tests Final on its own.
  auto portable = [](std::string_view data, std::size_t chunk) {
    detail::PortableSha256 h;
    for (std::size_t off = 0; off < data.size(); off += chunk) h.Update(data.substr(off, chunk));
    const auto md = h.Final();
    return HexEncode(std::string_view(reinterpret_cast<const char*>(md.data()), md.size()));
  };
  EXPECT_EQ(portable("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(portable("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  std::string data(300, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  // SHA-256 padding adds one marker byte and an eight-byte length. 55 bytes still fit one 64-byte
  // block (55 + 1 + 8 = 64), while 56 need a second; 119 and 120 are the same edge one block
  // later.
  for (std::size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 300})
    for (std::size_t chunk : {1, 13, 64, 1000}) {
      const std::string_view part = std::string_view(data).substr(0, len);
      EXPECT_EQ(portable(part, chunk), LibrarySha256(part)) << "length " << len << ", chunk " << chunk;
    }
}

// Small inputs are hashed by the built-in code, larger ones hand what was
// held to libcrypto: every split around that size gives the library's digest.
TEST(Sha256, AnInputGrowingPastTheSmallSizeKeepsItsDigest) {
  // Repeats kSmallInput from digest.cpp, which is private there. If that limit changes, change
  // this too, or the lengths below no longer surround it.
  constexpr std::size_t kSmall = 64 * 1024;
  std::string data(kSmall + 4096, '\0');
  // The shifted term alters the pattern every 512 bytes, so that mixed-up stretches of input would
  // show in the digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 9));
  // kSmall bytes are still held in full; one more triggers the handover. With chunk kSmall the
  // buffer is exactly full before the second Update.
  for (std::size_t len : {std::size_t{0}, std::size_t{100}, kSmall - 1, kSmall, kSmall + 1, data.size()})
    for (std::size_t chunk : {std::size_t{1000}, kSmall - 1, kSmall, kSmall + 1}) {
      const std::string_view part = std::string_view(data).substr(0, len);
      Sha256 h;
      for (std::size_t off = 0; off < part.size(); off += chunk) h.Update(part.substr(off, chunk));
      EXPECT_EQ(h.HexFinal(), LibrarySha256(part)) << "length " << len << ", chunk " << chunk;
    }
}

TEST(Base64, RoundTripsAndPadding) {
  // The cases cover two, one and no padding characters. The last one passes its length because it
  // begins with a zero byte, at which a plain literal would end.
  const struct {
    std::string plain, encoded;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    auto back = Base64Decode(c.encoded);
    ASSERT_TRUE(back.ok()) << c.encoded << ": " << back.error().message();
    EXPECT_EQ(*back, c.plain) << c.encoded;
  }
  auto wrapped = Base64Decode("Zm9v\r\nYg==\n");
  ASSERT_TRUE(wrapped.ok());
  EXPECT_EQ(*wrapped, "foob");
}

TEST(Base64, RejectsMalformedText) {
  // "Zm9", "Zm9v!" and "Zm 9v" fail the length check, as only line breaks are dropped. The others
  // have whole groups of four and fail on a character: misplaced padding, or the "-" of the
  // URL-safe alphabet.
  for (const char* bad : {"Zm9", "Zm9v!", "Zg=A", "Z===", "Zm 9v", "Zm9v-_==", "=Zm9"}) {
    auto r = Base64Decode(bad);
    EXPECT_FALSE(r.ok()) << bad;
    if (!r.ok()) {
      EXPECT_NE(r.error().message().find("illegal base64 data"), std::string::npos) << r.error().message();
    }
  }
}

TEST(Ed25519, VerifiesFreshSignatureOverLongMessage) {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  ASSERT_EQ(EVP_PKEY_keygen_init(kctx), 1);
  ASSERT_EQ(EVP_PKEY_keygen(kctx, &key), 1);
  EVP_PKEY_CTX_free(kctx);
  unsigned char raw_pub[32];
  std::size_t pub_len = sizeof raw_pub;
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(key, raw_pub, &pub_len), 1);

  const std::string message(100000, 'm');
  unsigned char raw_sig[64];
  std::size_t sig_len = sizeof raw_sig;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named, and the message is signed in one call.
  ASSERT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key), 1);
  ASSERT_EQ(
      EVP_DigestSign(ctx, raw_sig, &sig_len, reinterpret_cast<const unsigned char*>(message.data()), message.size()),
      1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);

  const std::string pub(reinterpret_cast<char*>(raw_pub), pub_len);
  const std::string sig(reinterpret_cast<char*>(raw_sig), sig_len);
  EXPECT_TRUE(VerifyEd25519(pub, message, sig).ok());
  // Key and signature keep their proper sizes, so the refusal comes from the verification itself
  // and not from the size check.
  EXPECT_TRUE(VerifyEd25519(pub, message + "!", sig).Is(kErrBadSignature));
}

}  // namespace
}  // namespace gorvik::digest
