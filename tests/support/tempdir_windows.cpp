// Windows: a fresh directory under the user's temporary folder; paths are
// UTF-8 text, converted at the Windows calls.
#include <windows.h>

#include <random>
#include <stdexcept>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/wide_windows.h"
#include "tests/support/tempdir.h"

namespace gorvik::testsupport {

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) throw std::runtime_error("GetTempPathW failed");
  std::random_device rd;
  // CreateDirectoryW fails when the name already exists, so success proves that the directory is
  // new and belongs to this object. A name clash costs one attempt and the next draws another
  // number; other failures are retried the same way until the hundred attempts are used up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string p =
        sys::filepath::Join(sys::win::Narrow(std::wstring_view(base, n)), "gorvik-test-" + std::to_string(rd()));
    if (CreateDirectoryW(sys::win::WidePath(p).c_str(), nullptr)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

// A failed removal is dropped, leaving the directory behind without failing the test.
TempDir::~TempDir() { sys::NewOSFS()->RemoveAll(path_).IgnoreError(); }

std::string TempDir::Join(const std::string& rel) const { return sys::filepath::Join(path_, rel); }

std::string ReadFileOrEmpty(const std::string& path) {
  auto data = sys::NewOSFS()->ReadFile(path);
  // Each read error gives an empty string, so callers cannot tell a missing file from an empty
  // one.
  return data.ok() ? *data : "";
}

void WriteFileOrDie(const std::string& path, const std::string& data) {
  auto fs = sys::NewOSFS();
  if (Error err = fs->MkdirAll(sys::filepath::Dir(path), 0755); !err.ok()) throw std::runtime_error(err.message());
  if (Error err = fs->WriteFile(path, data, 0644); !err.ok()) throw std::runtime_error(err.message());
}

}  // namespace gorvik::testsupport
