#include <gtest/gtest.h>

#include "client/internal/engines/engine.h"
#include "client/internal/sys/filepath.h"
#include "tests/support/memfs.h"

namespace gorvik::engines {
namespace {

// A minimal PE image start: a DOS header whose e_lfanew points at "PE\0\0".
std::string peImage(std::uint32_t pe_offset = 0x80) {
  std::string b(pe_offset + 8, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  for (int i = 0; i < 4; ++i) b[0x3c + i] = static_cast<char>((pe_offset >> (8 * i)) & 0xff);
  b.replace(pe_offset, 4, std::string("PE\0\0", 4));
  return b;
}

std::string at(std::string_view name) {
  return sys::filepath::Join(sys::filepath::Separator() == '/' ? "/e" : "C:\\e", name);
}

TEST(HasPEHeader, OnlyAnImageWhoseDOSHeaderPointsAtThePESignature) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(at(""), 0755).ok());
  std::string bad_sig = peImage();
  bad_sig[0x80] = 'X';
  std::string far = peImage();
  far[0x3d] = 0x7f;  // e_lfanew beyond the end of the file
  const struct {
    const char* name;
    std::string contents;
    bool pe;
  } cases[] = {
      {"image", peImage(), true},
      {"image at 0x40", peImage(0x40), true},
      {"no PE signature", bad_sig, false},
      {"offset past the end", far, false},
      {"MZ only", "MZ", false},
      {"ELF",
       "\x7f"
       "ELF" +
           std::string(100, '\0'),
       false},
      {"shell script", "#!/bin/sh\nexec doom\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fs.WriteFile(at("f"), c.contents, 0755).ok());
    EXPECT_EQ(HasPEHeader(fs, at("f")), c.pe) << c.name;
  }
  EXPECT_FALSE(HasPEHeader(fs, at("missing")));
}

TEST(IsExecutable, ARunnableProgramOfThisHost) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(at("dir.exe"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(at("doom.exe"), peImage(), 0644).ok());
  ASSERT_TRUE(fs.WriteFile(at("DOOM2.EXE"), peImage(), 0644).ok());
  ASSERT_TRUE(fs.WriteFile(at("text.exe"), "not a program", 0755).ok());
  ASSERT_TRUE(fs.WriteFile(at("doom"), peImage(), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(at("plain"), "data", 0644).ok());
  EXPECT_FALSE(IsExecutable(fs, at("dir.exe")));
  EXPECT_FALSE(IsExecutable(fs, at("missing.exe")));
  EXPECT_FALSE(IsExecutable(fs, at("plain")));
  if (sys::filepath::Separator() == '\\') {
    // Mode bits mean nothing on Windows: the name and the PE header decide.
    EXPECT_TRUE(IsExecutable(fs, at("doom.exe")));
    EXPECT_TRUE(IsExecutable(fs, at("DOOM2.EXE")));
    EXPECT_FALSE(IsExecutable(fs, at("text.exe")));
    EXPECT_FALSE(IsExecutable(fs, at("doom")));
  } else {
    EXPECT_FALSE(IsExecutable(fs, at("doom.exe")));
    EXPECT_TRUE(IsExecutable(fs, at("text.exe")));
    EXPECT_TRUE(IsExecutable(fs, at("doom")));
  }
}

}  // namespace
}  // namespace gorvik::engines
