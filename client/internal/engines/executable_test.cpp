/*
 * Checks PE detection and the host's rule for what counts as a program, both on an in-memory file
 * system. PEImage builds the smallest useful image and the tests damage copies of it. The
 * expectations for IsExecutable branch on the path separator, because Windows goes by name and
 * header while other hosts go by mode bits.
 */
#include <gtest/gtest.h>

#include "client/internal/engines/engine.h"
#include "client/internal/sys/filepath.h"
#include "tests/support/memfs.h"

namespace gorvik::engines {
namespace {

// A minimal PE image start: a DOS header whose e_lfanew points at "PE\0\0".
std::string PEImage(std::uint32_t pe_offset = 0x80) {
  // Eight bytes from pe_offset on hold the signature and four spare zeros. pe_offset must be at
  // least 0x38, or the writes up to 0x3f would fall outside the string.
  std::string b(pe_offset + 8, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  for (int i = 0; i < 4; ++i) b[0x3c + i] = static_cast<char>((pe_offset >> (8 * i)) & 0xff);
  b.replace(pe_offset, 4, std::string("PE\0\0", 4));
  return b;
}

// Builds an absolute path in the host's own style, so the same test runs with either separator.
std::string At(std::string_view name) {
  return sys::filepath::Join(sys::filepath::Separator() == '/' ? "/e" : "C:\\e", name);
}

TEST(HasPEHeader, OnlyAnImageWhoseDOSHeaderPointsAtThePESignature) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(At(""), 0755).ok());
  std::string bad_sig = PEImage();
  bad_sig[0x80] = 'X';
  std::string far = PEImage();
  // The stored bytes become 80 7f 00 00, an offset of 0x7f80 (32640) in a file of 136 bytes, so
  // the second read fails.
  far[0x3d] = 0x7f;  // e_lfanew beyond the end of the file
  // Offset 0x40 is the lowest one accepted, directly after the DOS header. The ELF text is split
  // after \x7f because the hex escape would otherwise take in the E and F.
  const struct {
    const char* name;
    std::string contents;
    bool pe;
  } cases[] = {
      {"image", PEImage(), true},
      {"image at 0x40", PEImage(0x40), true},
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
    ASSERT_TRUE(fs.WriteFile(At("f"), c.contents, 0755).ok());
    EXPECT_EQ(HasPEHeader(fs, At("f")), c.pe) << c.name;
  }
  EXPECT_FALSE(HasPEHeader(fs, At("missing")));
}

TEST(IsExecutable, ARunnableProgramOfThisHost) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(At("dir.exe"), 0755).ok());
  // The modes are chosen against the names: doom.exe has a PE header but no execute bit, text.exe
  // the bit but no header, so the two host rules give opposite answers.
  ASSERT_TRUE(fs.WriteFile(At("doom.exe"), PEImage(), 0644).ok());
  ASSERT_TRUE(fs.WriteFile(At("DOOM2.EXE"), PEImage(), 0644).ok());
  ASSERT_TRUE(fs.WriteFile(At("text.exe"), "not a program", 0755).ok());
  ASSERT_TRUE(fs.WriteFile(At("doom"), PEImage(), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(At("plain"), "data", 0644).ok());
  EXPECT_FALSE(IsExecutable(fs, At("dir.exe")));
  EXPECT_FALSE(IsExecutable(fs, At("missing.exe")));
  EXPECT_FALSE(IsExecutable(fs, At("plain")));
  if (sys::filepath::Separator() == '\\') {
    // Mode bits mean nothing on Windows: the name and the PE header decide.
    EXPECT_TRUE(IsExecutable(fs, At("doom.exe")));
    EXPECT_TRUE(IsExecutable(fs, At("DOOM2.EXE")));
    EXPECT_FALSE(IsExecutable(fs, At("text.exe")));
    EXPECT_FALSE(IsExecutable(fs, At("doom")));
  } else {
    // Here the mode alone decides, so text.exe passes although it holds plain text.
    EXPECT_FALSE(IsExecutable(fs, At("doom.exe")));
    EXPECT_TRUE(IsExecutable(fs, At("text.exe")));
    EXPECT_TRUE(IsExecutable(fs, At("doom")));
  }
}

}  // namespace
}  // namespace gorvik::engines
