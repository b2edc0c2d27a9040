// Extraction on Windows, from archives made by other tools (testdata/):
// names outside the ANSI code page arrive intact on disk (a zip marking its
// names as UTF-8, a GNU tar storing raw UTF-8), and names that would leave
// the destination through Windows path forms are refused as "../" is.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/internal/archive/archive.h"
#include "client/internal/sys/filepath.h"
#include "tests/support/tempdir.h"

namespace gorvik::archive {
namespace {

using sys::filepath::Join;

const std::string kName = "maps \xc3\xbc\xc3\xb1/\xe6\x97\xa5\xe6\x9c\xac \xd0\x94.wad";  // Japanese and Cyrillic too

// A file of testdata/; the source directory is the build host's, which Wine
// shows as drive Z:.
std::string TestData(const std::string& name) {
  const char* src = std::getenv("GORVIK_SOURCE_DIR");
  std::string dir = src != nullptr ? src : "";
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
  auto fs = sys::NewOSFS();
  auto data = fs->ReadFile(Join(dir, "client/internal/archive/testdata/" + name));
  EXPECT_TRUE(data.ok()) << data.error().message();
  return data.ok() ? *data : "";
}

TEST(WindowsExtract, NonASCIINamesFromZipAndTar) {
  for (const char* archive : {"names.zip", "names.tar.xz"}) {
    testsupport::TempDir tmp;
    auto fs = sys::NewOSFS();
    const std::string dest = Join(tmp.Path(), "Spiele \xc3\xa9");
    ASSERT_TRUE(fs->MkdirAll(dest, 0755).ok());
    const std::string bytes = TestData(archive);
    const Error err =
        std::string(archive).ends_with(".zip") ? UnzipBytes(*fs, bytes, dest, false) : UntarXZ(*fs, bytes, dest);
    ASSERT_TRUE(err.ok()) << archive << ": " << err.message();
    auto got = fs->ReadFile(Join(dest, kName));
    ASSERT_TRUE(got.ok()) << archive << ": " << got.error().message();
    EXPECT_EQ(*got, "PWAD");
    EXPECT_EQ(*fs->ReadFile(Join(dest, "plain.txt")), "x");
  }
}

TEST(WindowsExtract, SevenZipNamesArriveIntact) {
  // names.7z comes from libarchive's writer on Linux (it crashes in the static
  // Windows build); RAR reading runs here through the Rar.* cases.
  testsupport::TempDir tmp;
  auto fs = sys::NewOSFS();
  const std::string archive = Join(tmp.Path(), "names.7z");
  ASSERT_TRUE(fs->WriteFile(archive, TestData("names.7z"), 0644).ok());
  const std::string dest = Join(tmp.Path(), "Spiele \xc3\xa9");
  ASSERT_TRUE(fs->MkdirAll(dest, 0755).ok());
  const Error err = Unpack7zOrRar(*fs, archive, dest);
  ASSERT_TRUE(err.ok()) << err.message();
  auto got = fs->ReadFile(Join(dest, kName));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "PWAD");
  EXPECT_EQ(*fs->ReadFile(Join(dest, "plain.txt")), "x");
}

TEST(WindowsExtract, RefusesNamesThatLeaveTheDestination) {
  const char* hostile[] = {"..\\evil.txt", "C:\\evil.txt", "\\\\server\\share\\evil.txt"};
  for (int i = 0; i < 3; ++i) {
    testsupport::TempDir tmp;
    auto fs = sys::NewOSFS();
    const std::string dest = Join(tmp.Path(), "dest");
    ASSERT_TRUE(fs->MkdirAll(dest, 0755).ok());
    const std::string n = std::to_string(i);
    const Error zerr = UnzipBytes(*fs, TestData("hostile" + n + ".zip"), dest, false);
    EXPECT_TRUE(zerr.message().starts_with("zip: refusing path outside destination: ")) << zerr.message();
    const Error terr = UntarXZ(*fs, TestData("hostile" + n + ".tar.xz"), dest);
    EXPECT_EQ(terr.message(), std::string("tar: refusing path outside destination: ") + hostile[i]);
    EXPECT_TRUE(fs->ReadDir(dest)->empty()) << hostile[i];
    EXPECT_TRUE(sys::IsNotExist(fs->Stat(Join(tmp.Path(), "evil.txt")).error())) << hostile[i];
  }
}

}  // namespace
}  // namespace gorvik::archive
