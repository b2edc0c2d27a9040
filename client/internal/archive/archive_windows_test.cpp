// Extraction on Windows: names outside the ANSI code page arrive intact on
// disk, and names that would leave the destination through Windows path
// forms are refused as "../" is.
#include <gtest/gtest.h>

#include "client/internal/archive/archive.h"
#include "client/internal/sys/filepath.h"
#include "tests/support/archive_builder.h"
#include "tests/support/tempdir.h"

namespace gorvik::archive {
namespace {

using testsupport::ArchiveBuilder;
using Format = ArchiveBuilder::Format;
using sys::filepath::Join;

const std::string kName = "maps \xc3\xbc\xc3\xb1/\xe6\x97\xa5\xe6\x9c\xac \xd0\x94.wad";  // Japanese and Cyrillic too

TEST(WindowsExtract, NonASCIINamesFromZipAndTar) {
  for (Format format : {Format::kZip, Format::kTarGz, Format::kTarXz}) {
    testsupport::TempDir tmp;
    auto fs = sys::NewOSFS();
    const std::string dest = Join(tmp.path(), "Spiele \xc3\xa9");
    ASSERT_FALSE(fs->MkdirAll(dest, 0755));
    const std::string bytes = ArchiveBuilder(format).File(kName, "PWAD").File("plain.txt", "x").Build();
    Error err;
    if (format == Format::kZip) {
      err = UnzipBytes(*fs, bytes, dest, false);
    } else if (format == Format::kTarXz) {
      err = UntarXZ(*fs, bytes, dest);
    } else {
      ASSERT_FALSE(fs->WriteFile(Join(tmp.path(), "a.tar.gz"), bytes, 0644));
      auto f = fs->Open(Join(tmp.path(), "a.tar.gz"));
      ASSERT_TRUE(f.ok());
      err = UntarGz(*fs, **f, dest, false);
      ASSERT_FALSE((*f)->Close());
    }
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(*fs->ReadFile(Join(dest, kName)), "PWAD") << static_cast<int>(format);
    EXPECT_EQ(*fs->ReadFile(Join(dest, "plain.txt")), "x");
  }
}

TEST(WindowsExtract, RefusesNamesThatLeaveTheDestination) {
  const char* hostile[] = {"..\\evil.txt", "a\\..\\..\\evil.txt",         "C:\\evil.txt",
                           "C:evil.txt",   "\\\\server\\share\\evil.txt", "//server/share/evil.txt"};
  for (const char* name : hostile) {
    testsupport::TempDir tmp;
    auto fs = sys::NewOSFS();
    const std::string dest = Join(tmp.path(), "dest");
    ASSERT_FALSE(fs->MkdirAll(dest, 0755));
    const std::string zip = ArchiveBuilder(Format::kZip).File(name, "x").Build();
    EXPECT_EQ(UnzipBytes(*fs, zip, dest, false).message(),
              std::string("zip: refusing path outside destination: ") + name);
    const std::string txz = ArchiveBuilder(Format::kTarXz).File(name, "x").Build();
    EXPECT_EQ(UntarXZ(*fs, txz, dest).message(), std::string("tar: refusing path outside destination: ") + name);
    EXPECT_TRUE(fs->ReadDir(dest)->empty()) << name;
    EXPECT_TRUE(sys::IsNotExist(fs->Stat(Join(tmp.path(), "evil.txt")).error())) << name;
  }
  // What stays inside is let through: a rooted name lands below the destination.
  testsupport::TempDir tmp;
  auto fs = sys::NewOSFS();
  ASSERT_FALSE(fs->MkdirAll(Join(tmp.path(), "dest"), 0755));
  ASSERT_FALSE(UnzipBytes(*fs,
                          ArchiveBuilder(Format::kZip).File("\\rooted\\ok.txt", "ok").File("a\\..\\b.txt", "b").Build(),
                          Join(tmp.path(), "dest"), false));
  EXPECT_EQ(*fs->ReadFile(Join(tmp.path(), "dest", "rooted", "ok.txt")), "ok");
  EXPECT_EQ(*fs->ReadFile(Join(tmp.path(), "dest", "b.txt")), "b");
}

}  // namespace
}  // namespace gorvik::archive
