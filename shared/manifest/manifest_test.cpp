/*
 * Checks parsing, expiry and signature verification through the public functions of the manifest
 * library. The refusal tests are tables of inputs with the error text wanted, so a change to the
 * wording of a message has to be made here as well. Signatures are made during the test by
 * testsupport::SigningKey, over the same kBody that the parsing test reads.
 */
#include "shared/manifest/manifest.h"

#include <gtest/gtest.h>

#include "shared/digest/digest.h"
#include "tests/support/signing.h"

namespace gorvik::manifest {
namespace {

// The two artifacts differ on purpose: the first states a size, the second has none and carries
// the unknown key "mirror". "notes" is an unknown key at the top level.
const char kBody[] = R"({"schema_version": 1, "version": "1.4.0", "released_at": "2026-03-01",
  "artifacts": {"windows-amd64": {"url": "gorvik-1.4.0-windows-amd64.zip", "sha256": "ab", "size": 123},
                "linux-amd64": {"url": "gorvik-1.4.0-linux-amd64.tar.gz", "sha256": "cd", "mirror": "x"}},
  "notes": {"anything": ["a newer publisher may add"]}})";

TEST(ParseManifest, ReadsFieldsAndIgnoresUnknownOnes) {
  auto m = ParseManifest(kBody);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->version, "1.4.0");
  EXPECT_EQ(m->released_at, "2026-03-01");
  const Artifact* win = m->FindArtifact("windows-amd64");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(*win, (Artifact{.url = "gorvik-1.4.0-windows-amd64.zip", .sha256 = "ab", .size = 123}));
  EXPECT_EQ(m->FindArtifact("linux-amd64")->size, std::nullopt);
  EXPECT_EQ(m->FindArtifact("Windows-AMD64"), nullptr);
  // Round trip: one artifact with a size and one without must both come back equal, so Encode may
  // not write a missing size as 0.
  auto back = ParseManifest(Encode(*m));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->artifacts, m->artifacts);
}

TEST(ParseManifest, Refusals) {
  struct Case {
    const char* body;
    const char* want;  // "" = accepted
  };
  // In the last row the \n sits in a raw string, so it is a JSON escape that the JSON parser turns
  // into a real line feed. ParseTime must refuse it before "x = 1" can reach the TOML parser as a
  // second key, and the message shows it escaped again.
  const Case cases[] = {
      {R"({"schema_version": 2})",
       "manifest: manifest schema_version 2 is newer than supported 1; download a newer gorvik manually"},
      {R"({"schema_version": 0})", ""},
      {R"({})", ""},
      {"not json", "manifest: parse manifest: invalid JSON"},
      {R"({"version": 3})", "manifest: parse manifest: version: want a string"},
      {R"({"artifacts": {"linux-amd64": {"size": -1}}})",
       "manifest: parse manifest: artifacts.linux-amd64.size: must not be negative"},
      {R"({"artifacts": {"linux-amd64": {"size": "big"}}})",
       "manifest: parse manifest: artifacts.linux-amd64.size: want an integer"},
      {R"({"expires": "2026-05-01T00:00:00Z"})", ""},
      {R"({"expires": "2026-05-01T00:00:00"})",
       "manifest: parse manifest: expires: \"2026-05-01T00:00:00\" is not an RFC 3339 date-time with an offset"},
      {R"({"expires": "2026-05-01T00:00:00Z\nx = 1"})",
       "manifest: parse manifest: expires: \"2026-05-01T00:00:00Z\\nx = 1\" is not an RFC 3339 date-time with an "
       "offset"},
  };
  for (const Case& c : cases) {
    auto m = ParseManifest(c.body);
    EXPECT_EQ(m.ok() ? "" : m.error().message(), c.want) << c.body;
  }
}

TEST(CheckNotExpired, ComparesWithOffsets) {
  Manifest m;
  const auto at = ParseTime("2026-05-01T02:00:00+02:00").value();  // 00:00 UTC
  EXPECT_EQ(at, ParseTime("2026-05-01T00:00:00Z").value());
  EXPECT_TRUE(CheckNotExpired(m, at).ok());  // no expiry
  // Expiry is half a second after at, so at itself passes and one second later fails; this would
  // break if the fraction were dropped.
  m.expires = "2026-05-01T00:00:00.5Z";
  EXPECT_TRUE(CheckNotExpired(m, at).ok());
  EXPECT_EQ(CheckNotExpired(m, at + std::chrono::seconds(1)).message(),
            "manifest: manifest expired at 2026-05-01T00:00:00.5Z");
}

TEST(VerifyManifest, GoodSignatureAndEveryRefusal) {
  testsupport::SigningKey key;
  testsupport::SigningKey other;
  const std::string body = kBody;
  const std::string sig = key.Sign(body);
  // The added line feed shows that white space around a signature is ignored.
  EXPECT_TRUE(VerifyManifest(body, sig + "\n", key.PublicKeyBase64()).ok());

  // Valid base64 of 63 bytes, so only the length test can refuse it.
  const std::string short_sig = digest::Base64Encode(std::string(63, 's'));
  struct Case {
    std::string body, sig, key, want;
  };
  // The rows follow the order of the checks in VerifyManifest: key, signature text, signature
  // length, then the signature itself. The last two change one side each, a body with one more
  // space and a signature from another key.
  const Case cases[] = {
      {body, sig, "", "manifest: no public key to verify the manifest with"},
      {body, sig, "***", "manifest: decode public key: "},
      {body, sig, digest::Base64Encode("short"), "manifest: public key is 5 bytes, want 32"},
      {body, "  \n", key.PublicKeyBase64(), "manifest: manifest signature required but none provided"},
      {body, "!!", key.PublicKeyBase64(), "manifest: decode signature: "},
      {body, short_sig, key.PublicKeyBase64(), "manifest: signature is 63 bytes, want 64"},
      {body + " ", sig, key.PublicKeyBase64(), "manifest: manifest signature verification failed"},
      {body, other.Sign(body), key.PublicKeyBase64(), "manifest: manifest signature verification failed"},
  };
  for (const Case& c : cases) {
    const std::string got = VerifyManifest(c.body, c.sig, c.key).message();
    // Compares only the beginning, since the decode errors go on with a reason from the digest
    // library.
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.sig << " / " << c.key;
    EXPECT_FALSE(got.empty());
  }
}

}  // namespace
}  // namespace gorvik::manifest
