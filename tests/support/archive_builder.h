// Builds real archives (zip, tar, tar.gz, tar.xz) for tests with libarchive's
// writer. Names are stored exactly as given, so hostile entries ("../x",
// "/abs", links pointing anywhere) can be made on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gorvik::testsupport {

class ArchiveBuilder {
 public:
  enum class Format { kZip, kTar, kTarGz, kTarXz };

  explicit ArchiveBuilder(Format format) : format_(format) {}

  ArchiveBuilder& File(std::string name, std::string data, unsigned mode = 0644);
  ArchiveBuilder& Dir(std::string name, unsigned mode = 0755);
  ArchiveBuilder& Symlink(std::string name, std::string target);
  // A hard link entry (tar formats only).
  ArchiveBuilder& Hardlink(std::string name, std::string target);

  // The archive's bytes.
  std::string Build() const;
  // Writes the archive to a file on the real filesystem.
  void WriteTo(const std::string& path) const;

 private:
  enum class Kind { kFile, kDir, kSymlink, kHardlink };
  struct Entry {
    Kind kind;
    std::string name;
    std::string data;  // file contents, or the link target
    unsigned mode;
  };
  Format format_;
  std::vector<Entry> entries_;
};

// data compressed as a gzip stream (no archive inside); the same data gives
// the same bytes (no time in the header).
std::string GzipBytes(const std::string& data);

// A zip bomb: one deflated entry of `size` zero bytes (under 4 GiB), about
// a thousandth of that on disk, with honest sizes and CRC in its headers.
std::string ZipBomb(const std::string& name, std::int64_t size);

}  // namespace gorvik::testsupport
