/*
 * Runs a digest through parsing and then through the verifier, for matching, absent and differing
 * checksums.
 */
#include "client/internal/download/checksum.h"

#include <gtest/gtest.h>

#include "shared/digest/digest.h"

namespace gorvik::download {
namespace {

TEST(Checksum, FeedDigestsReadAndCheck) {
  const std::string sum = digest::Sha256Hex("engine");
  EXPECT_EQ(ExpectedSha256("").value(), "");
  EXPECT_EQ(ExpectedSha256("sha256:" + sum).value(), sum);
  // Upper-casing both prefix and digits shows that case is ignored on input and that the result
  // comes back in lower case.
  std::string upper = sum;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ExpectedSha256("SHA256:" + upper).value(), sum);
  // The first three fail on length (10, 68 and 64 characters instead of 71); the last has the
  // right length and fails only on its final "g".
  for (const std::string& bad :
       std::vector<std::string>{"sha256:abc", "md5:" + sum, sum, "sha256:" + sum.substr(1) + "g"}) {
    EXPECT_EQ(ExpectedSha256(bad).error().message().rfind("unrecognised checksum ", 0), 0u) << bad;
  }

  const FetchedFile tampered{"/dl/x.zip", digest::Sha256Hex("tampered"), 8};
  EXPECT_TRUE(VerifySha256(sum, "x.zip")(FetchedFile{"/dl/x.zip", sum, 6}).ok());
  EXPECT_TRUE(VerifySha256("", "x.zip")(tampered).ok());
  EXPECT_EQ(VerifySha256(sum, "x.zip")(tampered).message(),
            "x.zip: checksum mismatch: the release lists sha256:" + sum +
                ", the download has sha256:" + digest::Sha256Hex("tampered"));
}

}  // namespace
}  // namespace gorvik::download
