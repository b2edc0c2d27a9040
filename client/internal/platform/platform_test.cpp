/*
 * Checks the Linux rules for the base directories and the platform's name. The environments are
 * built in the test, so the expected paths don't depend on who runs it.
 */
#include <gtest/gtest.h>

#include "client/internal/platform/paths.h"
#include "tests/support/fakeenv.h"

namespace gorvik::platform {
namespace {

TEST(NewPaths, XDGAndFallbacks) {
  // One variable for each case: data is unset, config is relative and cache is absolute.
  sys::FakeEnv env({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/cfg"}, {"XDG_CACHE_HOME", "/c"}});
  auto p = NewPaths(env);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->data, "/home/u/.local/share/gorvik");
  EXPECT_EQ(p->config, "/home/u/.config/gorvik");  // a relative XDG value does not count
  EXPECT_EQ(p->cache, "/c/gorvik");
  EXPECT_EQ(p->ProfileFile("My Profile"), "/home/u/.config/gorvik/profiles/My Profile.toml");
  EXPECT_EQ(p->EngineVersionDir("dsda-doom", "0.28.1"), "/home/u/.local/share/gorvik/engines/dsda-doom/0.28.1");
  EXPECT_EQ(p->RecommendedCacheFile(), "/c/gorvik/recommended.json");

  // With neither HOME nor XDG values there is no base to build on, so NewPaths fails.
  sys::FakeEnv none;
  EXPECT_FALSE(NewPaths(none).ok());
  sys::FakeEnv xdg_only({{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/e"}, {"XDG_CACHE_HOME", "/f"}});
  EXPECT_TRUE(NewPaths(xdg_only).ok());
}

TEST(Detect, LinuxBuild) {
  EXPECT_EQ(Detect().os, "linux");
  EXPECT_EQ(NativeResolution().error().message(), "native resolution probe: not implemented on linux");
}

}  // namespace
}  // namespace gorvik::platform
