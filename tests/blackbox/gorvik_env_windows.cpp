// Windows: a profile and Local AppData folder of the sandbox's own (the XDG
// variables of gorvik_env.cpp are honoured on Windows too).
#include <cstdlib>
#include <stdexcept>

#include "client/internal/sys/fs.h"
#include "tests/blackbox/gorvik_env.h"

namespace gorvik::blackbox {

// Paths compiled in are the build host's ("/work/..."); Wine shows the host's
// root as drive Z:.
std::string HostPath(std::string p) {
  if (p.empty() || p[0] != '/') return p;
  for (char& c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

std::string GorvikBinary() {
  const char* bin = std::getenv("GORVIK_BIN");
  return HostPath(bin && *bin ? bin : GORVIK_BIN_DEFAULT);
}

std::string EngineStandIn() {
  auto exe = sys::NewOSFS()->ReadFile(HostPath(ENGINE_STANDIN));
  if (!exe.ok()) throw std::runtime_error(exe.error().message());
  return *exe;
}

std::string ProgramFile(const std::string& base) { return base + ".exe"; }

std::map<std::string, std::string> HostEnv(const testsupport::TempDir& dir) {
  return {
      {"USERPROFILE", dir.Join("home")},
      {"LOCALAPPDATA", dir.Join("local")},
  };
}

}  // namespace gorvik::blackbox
