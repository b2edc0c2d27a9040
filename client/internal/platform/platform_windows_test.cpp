/*
 * Checks the Windows rules for game folders, base directories and the platform's name. Environment
 * values come from fake environments, but the registry and the shell's known folders are the real
 * ones of the user who runs the tests. SteamPathValue therefore changes the user's Steam entry
 * only for the length of one test, and the expected Local AppData folder is asked from the shell
 * at run time. Non-ASCII names in the inputs check the way from UTF-16 to UTF-8.
 */
#include <gtest/gtest.h>
// after gtest
#include <shlobj.h>

#include "client/internal/platform/gamedirs.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/wide_windows.h"
#include "tests/support/fakeenv.h"

namespace gorvik::platform {
namespace {

// Asks the shell the same question as the function in platform_windows.cpp, which its unnamed
// namespace keeps out of reach here.
std::string KnownLocalAppData() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = sys::win::Narrow(path);
  CoTaskMemFree(path);
  return out;
}

// Sets HKCU\Software\Valve\Steam's SteamPath for the test and puts back
// what was there.
class SteamPathValue {
 public:
  explicit SteamPathValue(const std::wstring& value) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                    nullptr);
    // In bytes, as RegQueryValueExW expects, and not in characters.
    DWORD size = sizeof old_;
    // The old value has to be read before the next call overwrites it.
    had_ =
        RegQueryValueExW(key_, L"SteamPath", nullptr, nullptr, reinterpret_cast<BYTE*>(old_), &size) == ERROR_SUCCESS;
    // The size of a REG_SZ value counts bytes and includes the terminator, hence the + 1.
    RegSetValueExW(key_, L"SteamPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  ~SteamPathValue() {
    // had_ decides between writing the old text back and removing the value the test added.
    if (had_) {
      RegSetValueExW(key_, L"SteamPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(old_),
                     static_cast<DWORD>((wcslen(old_) + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key_, L"SteamPath");
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  bool had_ = false;
  wchar_t old_[1024] = {};
};

TEST(HostGameDirs, SteamFromTheRegistryAndPackageFoldersFromTheEnvironment) {
  // Has to outlive the call of HostGameDirs, since its destructor takes the value away again.
  SteamPathValue steam(L"c:/program files (x86)/steam \u00fc");
  sys::FakeEnv env({{"USERPROFILE", "C:\\Users\\J\xc3\xb6rg"},
                    {"ProgramData", "C:\\ProgramData"},
                    {"ChocolateyInstall", "C:\\ProgramData\\chocolatey"},
                    {"LOCALAPPDATA", "C:\\Users\\J\xc3\xb6rg\\AppData\\Local"}});
  GameDirs d = HostGameDirs(env);
  EXPECT_EQ(d.steam, "c:\\program files (x86)\\steam \xc3\xbc");
  EXPECT_TRUE(d.engine_dirs.empty());
  EXPECT_TRUE(d.iwad_dirs.empty());
  EXPECT_EQ(d.package_dirs,
            (std::vector<std::string>{"C:\\Users\\J\xc3\xb6rg\\scoop\\apps", "C:\\ProgramData\\scoop\\apps",
                                      "C:\\ProgramData\\chocolatey\\lib",
                                      "C:\\Users\\J\xc3\xb6rg\\AppData\\Local\\Microsoft\\WinGet\\Packages"}));
  // Scoop's own variable wins over the default; relative values count for nothing.
  sys::FakeEnv scoop({{"SCOOP", "D:\\Scoop"}, {"ChocolateyInstall", "relative"}});
  // USERPROFILE and ProgramData are unset and ChocolateyInstall is relative, so a single folder is
  // left.
  EXPECT_EQ(HostGameDirs(scoop).package_dirs, (std::vector<std::string>{"D:\\Scoop\\apps"}));
}

TEST(NewPaths, LocalAppDataXDGAndProfileExpansion) {
  const std::string local = KnownLocalAppData();
  ASSERT_FALSE(local.empty());
  // LOCALAPPDATA names another drive, so the config check below would fail if it were preferred to
  // the shell's folder.
  sys::FakeEnv env({{"USERPROFILE", "C:\\Users\\J\xc3\xb6rg"},
                    {"LOCALAPPDATA", "D:\\ignored while the shell answers"},
                    {"XDG_CONFIG_HOME", "relative\\cfg"},
                    {"XDG_CACHE_HOME", "%USERPROFILE%\\c"},
                    {"XDG_DATA_HOME", "E:/games/data"}});
  auto p = NewPaths(env);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->config, local + "\\gorvik");  // a relative XDG value does not count
  EXPECT_EQ(p->cache, "C:\\Users\\J\xc3\xb6rg\\c\\gorvik");
  EXPECT_EQ(p->data, "E:\\games\\data\\gorvik");
  EXPECT_EQ(p->ProfileFile("My Profile"), local + "\\gorvik\\profiles\\My Profile.toml");

  // With no USERPROFILE given, ProfileFolder asks the shell, but the bare prefix is left alone all
  // the same.
  sys::FakeEnv bare(std::map<std::string, std::string>{{"XDG_CACHE_HOME", "%USERPROFILE%"}});
  auto plain = NewPaths(bare);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->data, local + "\\gorvik");
  EXPECT_EQ(plain->data, plain->config);
  EXPECT_EQ(plain->cache, local + "\\cache\\gorvik");  // the bare prefix is not expanded, and not absolute
}

TEST(Detect, WindowsBuild) {
  EXPECT_EQ(Detect().String(), "windows/amd64");
  EXPECT_EQ(NativeResolution().error().message(), "native resolution probe: not implemented on windows");
  EXPECT_EQ(DefaultEditor(), "notepad");  // Windows has no vi
}

}  // namespace
}  // namespace gorvik::platform
