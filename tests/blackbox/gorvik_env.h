// A sandbox for running the built gorvik binary: temporary HOME and XDG
// directories, never the user's own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "tests/support/run_program.h"
#include "tests/support/tempdir.h"

namespace gorvik::blackbox {

class Sandbox {
 public:
  Sandbox();
  // Runs gorvik with args; extra_env adds to (or replaces in) the sandbox env.
  testsupport::ProgramResult Run(const std::vector<std::string>& args, const std::string& stdin_text = "",
                                 const std::map<std::string, std::string>& extra_env = {}) const;
  // Starts gorvik with args without waiting; its output and error go to the
  // files out_path and err_path. The process id (testsupport::WaitProgram).
  int Start(const std::vector<std::string>& args, const std::string& out_path, const std::string& err_path) const;
  std::string Data() const { return sys::filepath::Join(dir_.Path(), "data", "gorvik"); }
  std::string Config() const { return sys::filepath::Join(dir_.Path(), "config", "gorvik"); }
  std::string Cache() const { return sys::filepath::Join(dir_.Path(), "cache", "gorvik"); }
  const std::string& Root() const { return dir_.Path(); }
  std::map<std::string, std::string> env;

 private:
  testsupport::TempDir dir_;
};

// The gorvik binary under test.
std::string GorvikBinary();
// The variables of this host that point a sandbox rooted at dir at its own
// home folders (and pass on what the sanitizers read).
std::map<std::string, std::string> HostEnv(const testsupport::TempDir& dir);

// A program standing in for an engine: it writes its arguments, one per line,
// to "args.txt" beside itself, prints "stand-in engine ran" and exits with
// the number given after "-exit" (else 0). Its bytes: a script on POSIX, a
// Windows program (tests/winstandin) on Windows.
std::string EngineStandIn();
// The file name of the program base on this host ("dsda-doom.exe" on Windows).
std::string ProgramFile(const std::string& base);

// The system's text for a missing file, as errors show it.
inline std::string NoSuchFile() {
  return sys::filepath::Separator() == '\\' ? "file not found" : "no such file or directory";
}

// The real filesystem through the program's own layer, so that the tests'
// UTF-8 paths mean the same on both hosts.
inline bool Exists(const std::string& path) { return sys::NewOSFS()->Stat(path).ok(); }
inline bool IsDir(const std::string& path) {
  auto info = sys::NewOSFS()->Stat(path);
  return info.ok() && info->is_dir;
}
inline void RemoveAll(const std::string& path) { sys::NewOSFS()->RemoveAll(path).IgnoreError(); }
using sys::filepath::Join;

}  // namespace gorvik::blackbox
