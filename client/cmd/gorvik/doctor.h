// Checks of gorvik's own files, shared by the doctor command and its tests.
#pragma once

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/installer/linked.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/fs.h"

namespace gorvik::cmd {

// (engine id, install directory) -> (binary path, adapter found).
using BinaryResolver = std::function<std::pair<std::string, bool>(const std::string&, const std::string&)>;
// (engine id, linked install) -> the binary compared with its record
// (installer::CheckLinked); absent: not compared.
using LinkedChecker = std::function<Result<installer::LinkedCheck>(const std::string&, const state::EngineInstall&)>;

// What killed commands left behind (a running command's files are not
// listed): temporary files in gorvik's directories and the download
// cache's folders, staging folders of engine installs and of the Freedoom
// installer, the staging and unzip folders of play in temp_dir (the
// system's temporary directory), and copies of engine configuration files
// that are gone. Doctor reports them, clean removes them.
struct Leftovers {
  std::vector<fsutil::TempFile> files;
  std::vector<fsutil::TempFile> dirs;
  // Copies gorvik keeps beside an engine's configuration file (before a
  // launch, after the engine's last clean exit) whose configuration file is
  // gone. Those beside a configuration file belong to it and are no
  // leftovers, nor is the one-time backup of the player's own file.
  std::vector<fsutil::TempFile> config_copies;
};
Leftovers FindLeftovers(sys::FS& fs, const platform::Paths& paths, const std::string& temp_dir);

// Prints one line per check and returns the number of problems (FAIL lines).
int RunDoctor(sys::FS& fs, const platform::Paths& paths, const BinaryResolver& resolve, std::ostream& out,
              const LinkedChecker& linked = {});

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
  void Load();
  sys::FS& fs_;
  std::string dir_;
  bool loaded_ = false;
  int hashed_ = 0;
  std::set<std::string> digests_;
};

// 0: an archive in the downloads directory has the digest; 1: none has (or
// the directory cannot be listed); 2: no digest was recorded.
int VerifyWadArchive(DownloadDigests& downloads, const std::string& expected);

}  // namespace gorvik::cmd
