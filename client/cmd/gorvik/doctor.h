// Checks of gorvik's own files, shared by the doctor command and its tests.
#pragma once

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/internal/platform/paths.h"
#include "client/internal/sys/fs.h"

namespace gorvik::cmd {

// (engine id, install directory) -> (binary path, adapter found).
using BinaryResolver = std::function<std::pair<std::string, bool>(const std::string&, const std::string&)>;

// The directories gorvik writes its own temporary files in; doctor reports,
// and clean removes, those a killed process left there.
std::vector<std::string> tempDirs(const platform::Paths& paths);

// Prints one line per check and returns the number of problems (FAIL lines).
int runDoctor(sys::FS& fs, const platform::Paths& paths, const BinaryResolver& resolve, std::ostream& out);

// The digests of the files in the downloads directory (and in its folders
// one level down, where local files are copied), each file hashed at most
// once, on first need.
class DownloadDigests {
 public:
  DownloadDigests(sys::FS& fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {}
  bool Has(const std::string& digest);
  // How many files were hashed so far.
  int Hashed() const { return hashed_; }

 private:
  void load();
  sys::FS& fs_;
  std::string dir_;
  bool loaded_ = false;
  int hashed_ = 0;
  std::set<std::string> digests_;
};

// 0: an archive in the downloads directory has the digest; 1: none has (or
// the directory cannot be listed); 2: no digest was recorded.
int verifyWadArchive(DownloadDigests& downloads, const std::string& expected);

}  // namespace gorvik::cmd
