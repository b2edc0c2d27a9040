#include <gtest/gtest.h>
// after gtest
#include <shlobj.h>

#include "client/internal/platform/paths.h"
#include "client/internal/sys/wide_windows.h"
#include "tests/support/fakeenv.h"

namespace gorvik::platform {
namespace {

std::string KnownLocalAppData() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = sys::win::Narrow(path);
  CoTaskMemFree(path);
  return out;
}

TEST(NewPaths, LocalAppDataXDGAndProfileExpansion) {
  const std::string local = KnownLocalAppData();
  ASSERT_FALSE(local.empty());
  sys::FakeEnv env({{"USERPROFILE", "C:\\Users\\J\xc3\xb6rg"},
                    {"LOCALAPPDATA", "D:\\ignored while the shell answers"},
                    {"XDG_CONFIG_HOME", "relative\\cfg"},
                    {"XDG_CACHE_HOME", "%USERPROFILE%\\c"},
                    {"XDG_DATA_HOME", "E:/games/data"}});
  auto p = NewPaths(env);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->Config, local + "\\gorvik");  // a relative XDG value does not count
  EXPECT_EQ(p->Cache, "C:\\Users\\J\xc3\xb6rg\\c\\gorvik");
  EXPECT_EQ(p->Data, "E:\\games\\data\\gorvik");
  EXPECT_EQ(p->ProfileFile("My Profile"), local + "\\gorvik\\profiles\\My Profile.toml");

  sys::FakeEnv bare(std::map<std::string, std::string>{{"XDG_CACHE_HOME", "%USERPROFILE%"}});
  auto plain = NewPaths(bare);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->Data, local + "\\gorvik");
  EXPECT_EQ(plain->Data, plain->Config);
  EXPECT_EQ(plain->Cache, local + "\\cache\\gorvik");  // the bare prefix is not expanded, and not absolute
}

TEST(Detect, WindowsBuild) {
  EXPECT_EQ(Detect().String(), "windows/amd64");
  EXPECT_EQ(NativeResolution().error().message(), "native resolution probe: not implemented on windows");
}

}  // namespace
}  // namespace gorvik::platform
