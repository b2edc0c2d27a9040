/*
 * Takes the Windows backend through write, read, single erase and full erase, with one token entry
 * and one Basic entry.
 */
#include <gtest/gtest.h>

#include "client/internal/httpauth/httpauth.h"
#include "tests/support/memfs.h"

namespace gorvik::httpauth {
namespace {

// Runs against Wine's Credential Manager in the Windows build.
TEST(CredManager, KeepsFindsAndForgetsEntries) {
  sys::MemFS fs;
  auto env = sys::NewOSEnv();
  // The file system and directory only satisfy the shared signature; this backend does not touch
  // them.
  auto store = NewPlatformBackend(fs, *env, "C:/cfg", nullptr);
  const std::string token = TokenKey("cat.example:8443");
  const std::string basic = BasicKey("https://cat.example:443");
  // The last two bytes are one non-ASCII character in UTF-8 and must come back byte for byte.
  ASSERT_TRUE(store->Write(token, Credential{.user = "ann", .secret = "tok-\xc3\xa9"}).ok());
  ASSERT_TRUE(store->Write(basic, Credential{.user = "bob", .secret = ""}).ok());
  auto got = store->Read(token);
  ASSERT_TRUE(got.ok() && got->has_value()) << (got.ok() ? "" : got.error().message());
  EXPECT_EQ((*got)->user, "ann");
  EXPECT_EQ((*got)->secret, "tok-\xc3\xa9");
  got = store->Read(basic);
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->secret, "");  // an empty secret is still present
  ASSERT_TRUE(store->Erase(token).ok());
  EXPECT_FALSE(store->Read(token)->has_value());
  EXPECT_TRUE(store->Erase(token).ok());  // not found counts as done
  ASSERT_TRUE(store->EraseAll().ok());
  EXPECT_FALSE(store->Read(basic)->has_value());
  // The explicit length 3 keeps the zero inside the key, which Wide then refuses before any API
  // call.
  EXPECT_FALSE(store->Write(std::string("a\0b", 3), Credential{.user = "x", .secret = "y"}).ok());
}

}  // namespace
}  // namespace gorvik::httpauth
