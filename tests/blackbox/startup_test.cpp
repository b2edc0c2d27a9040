// Start-up stays cheap: the libraries that only some commands need (network,
// archives, cryptography) are opened when first used, so the dynamic loader
// neither maps nor relocates them for every run of the program.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/blackbox/gorvik_env.h"

#if defined(__linux__)
#include <elf.h>
#endif

namespace gorvik::blackbox {
namespace {

const char* const kLazyLibraries[] = {"libcurl", "libcrypto", "libssl", "libarchive"};

#if defined(__linux__)
// The DT_NEEDED entries of a 64-bit little-endian ELF file, read from its
// PT_DYNAMIC segment; an empty list with *why set when the file is not one.
std::vector<std::string> NeededLibraries(const std::string& path, std::string* why) {
  // Only the headers and the dynamic section are read: the file is large.
  std::ifstream in(path, std::ios::binary);
  auto read = [&](std::size_t off, auto& out) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(off));
    in.read(reinterpret_cast<char*>(&out), sizeof out);
    return static_cast<bool>(in);
  };
  Elf64_Ehdr eh;
  if (!read(0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB) {
    *why = path + " is not a 64-bit little-endian ELF file";
    return {};
  }
  std::vector<Elf64_Phdr> phdrs(eh.e_phnum);
  for (std::size_t i = 0; i < phdrs.size(); ++i)
    if (!read(eh.e_phoff + i * sizeof(Elf64_Phdr), phdrs[i])) {
      *why = "truncated program headers";
      return {};
    }
  // Addresses in the dynamic section are virtual: map them through PT_LOAD.
  auto offset_of = [&](Elf64_Addr addr) -> std::size_t {
    for (const auto& p : phdrs)
      if (p.p_type == PT_LOAD && addr >= p.p_vaddr && addr < p.p_vaddr + p.p_filesz)
        return addr - p.p_vaddr + p.p_offset;
    return std::size_t{0};
  };
  std::vector<Elf64_Xword> needed;
  Elf64_Addr strtab = 0;
  for (const auto& p : phdrs) {
    if (p.p_type != PT_DYNAMIC) continue;
    for (std::size_t off = p.p_offset; off + sizeof(Elf64_Dyn) <= p.p_offset + p.p_filesz; off += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      if (!read(off, d) || d.d_tag == DT_NULL) break;
      if (d.d_tag == DT_NEEDED) needed.push_back(d.d_un.d_val);
      if (d.d_tag == DT_STRTAB) strtab = d.d_un.d_ptr;
    }
  }
  const std::size_t base = offset_of(strtab);
  std::vector<std::string> names;
  for (Elf64_Xword n : needed) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(base + n));
    std::string name;
    if (base == 0 || !std::getline(in, name, '\0')) {
      *why = "DT_NEEDED name outside the file";
      return {};
    }
    names.push_back(name);
  }
  if (names.empty()) *why = "no DT_NEEDED entries found (a static build?)";
  return names;
}
#endif

TEST(Startup, LazyLibrariesAreNotLinked) {
#if !defined(__linux__)
  GTEST_SKIP() << "reads ELF dynamic sections";
#else
  std::string why;
  const auto needed = NeededLibraries(GorvikBinary(), &why);
  ASSERT_FALSE(needed.empty()) << why;
  bool has_libc = false;
  for (const std::string& lib : needed) {
    has_libc = has_libc || lib.rfind("libc.so", 0) == 0;
    for (const char* lazy : kLazyLibraries) EXPECT_NE(lib.rfind(lazy, 0), 0u) << lib << " is linked";
  }
  EXPECT_TRUE(has_libc) << "the reader found no libc among the NEEDED entries";
#endif
}

// Linking is one way to load them before main; a start-up path that opens
// them eagerly is the other. The loader's own trace shows every file opened.
TEST(Startup, VersionOpensNoLazyLibrary) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "uses the GNU dynamic loader's trace";
#else
  Sandbox sb;
  auto r = sb.Run({"version"}, "", {{"LD_DEBUG", "files"}});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(r.err.find("file=libc.so.6"), std::string::npos) << "no loader trace:\n" << r.err;
  for (const char* lazy : kLazyLibraries)
    EXPECT_TRUE(r.err.find(std::string("file=") + lazy) == std::string::npos) << lazy << " is opened at start-up";
#endif
}

}  // namespace
}  // namespace gorvik::blackbox
