// SHA-256 (FIPS 180-4) in plain C++: the stand-in for libcrypto's when that
// library cannot be opened, so that hashing never fails. libcrypto stays the
// first choice: it uses the CPU's SHA instructions and is several times faster.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace gorvik::digest::detail {

class PortableSha256 {
 public:
  void Update(std::string_view data);
  // The 32-byte digest; call once.
  std::array<unsigned char, 32> Final();

 private:
  void Block(const unsigned char* p);

  std::array<std::uint32_t, 8> h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> buf_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};

}  // namespace gorvik::digest::detail
