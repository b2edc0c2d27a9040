/*
 * Reads a published checksum into lower-case hex and builds the check that compares it with a
 * finished download's own digest.
 */
#include "client/internal/download/checksum.h"

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::download {

Result<std::string> ExpectedSha256(std::string_view digest) {
  if (digest.empty()) return std::string();
  constexpr std::string_view kPrefix = "sha256:";
  // The length must be exactly 7 + 64 = 71; otherwise ok is already false and the loop below looks
  // at no character.
  bool ok = digest.size() == kPrefix.size() + 64 && strs::EqualFoldASCII(digest.substr(0, kPrefix.size()), kPrefix);
  for (std::size_t i = kPrefix.size(); ok && i < digest.size(); ++i) {
    const char c = digest[i];
    ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  if (!ok) return Errorf("unrecognised checksum %q (expected \"sha256:\" and 64 hexadecimal digits)", digest);
  // Lower case matters because VerifySha256 compares digests with a plain, case-sensitive ==.
  return strs::ToLower(digest.substr(kPrefix.size()));
}

Error DigestMismatch(std::string_view want, std::string_view got) {
  return Errorf("checksum mismatch: the release lists sha256:%s, the download has sha256:%s", want, got);
}

std::function<Error(const FetchedFile&)> VerifySha256(std::string want, std::string name) {
  return [want = std::move(want), name = std::move(name)](const FetchedFile& got) -> Error {
    if (want.empty() || got.sha256 == want) return Error();
    return Errorf("%s: %w", name, DigestMismatch(want, got.sha256));
  };
}

}  // namespace gorvik::download
