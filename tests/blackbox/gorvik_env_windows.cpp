// Windows: the sandbox's directories through the XDG variables (honoured on
// Windows too), and a profile and Local AppData folder of its own.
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

Sandbox::Sandbox() {
  env = {
      {"USERPROFILE", dir_.Join("home")},
      {"LOCALAPPDATA", dir_.Join("local")},
      {"XDG_DATA_HOME", dir_.Join("data")},
      {"XDG_CONFIG_HOME", dir_.Join("config")},
      {"XDG_CACHE_HOME", dir_.Join("cache")},
      // As on Linux: no engine or IWAD of this machine, and no real Doom Wiki.
      {"GORVIK_ENGINE_DIRS", dir_.Join("no-system-games")},
      {"GORVIK_IWAD_DIRS", dir_.Join("no-system-wads")},
      {"GORVIK_DOOMWIKI", "http://127.0.0.1:1"},
  };
}

testsupport::ProgramResult Sandbox::Run(const std::vector<std::string>& args, const std::string& stdin_text,
                                        const std::map<std::string, std::string>& extra_env) const {
  std::vector<std::string> argv = {GorvikBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto e = env;
  for (const auto& [k, v] : extra_env) e[k] = v;
  return testsupport::RunProgram(argv, e, stdin_text);
}

}  // namespace gorvik::blackbox
