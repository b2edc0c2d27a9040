// A temporary directory for tests that touch the real filesystem; removed
// with everything in it when the object goes away.
#pragma once

#include <string>

namespace gorvik::testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // path() joined with rel.
  std::string Join(const std::string& rel) const;

 private:
  std::string path_;
};

// Reads a whole file from the real filesystem ("" when missing).
std::string ReadFileOrEmpty(const std::string& path);
// Writes a whole file, creating parent directories.
void WriteFileOrDie(const std::string& path, const std::string& data);

}  // namespace gorvik::testsupport
