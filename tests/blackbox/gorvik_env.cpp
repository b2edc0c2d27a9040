#include "tests/blackbox/gorvik_env.h"

#include <cstdlib>

namespace gorvik::blackbox {

std::string GorvikBinary() {
  const char* bin = std::getenv("GORVIK_BIN");
  return bin && *bin ? bin : GORVIK_BIN_DEFAULT;
}

std::string EngineStandIn() {
  return "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
         "echo 'stand-in engine ran'\ncode=0\n"
         "while [ $# -gt 0 ]; do [ \"$1\" = -exit ] && code=$2; shift; done\nexit $code\n";
}

std::string ProgramFile(const std::string& base) { return base; }

Sandbox::Sandbox() {
  env = {
      {"HOME", dir_.Join("home")},
      {"XDG_DATA_HOME", dir_.Join("data")},
      {"XDG_CONFIG_HOME", dir_.Join("config")},
      {"XDG_CACHE_HOME", dir_.Join("cache")},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      // The system's own games directories stay out of every test unless it
      // asks for them: engines and IWADs installed on this machine would
      // otherwise be found by init and doctor.
      {"GORVIK_ENGINE_DIRS", dir_.Join("no-system-games")},
      {"GORVIK_IWAD_DIRS", dir_.Join("no-system-wads")},
      // Nothing listens there: a search that finds nothing never asks the
      // real Doom Wiki.
      {"GORVIK_DOOMWIKI", "http://127.0.0.1:1"},
  };
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(pass)) env[pass] = v;
  }
}

testsupport::ProgramResult Sandbox::Run(const std::vector<std::string>& args, const std::string& stdin_text,
                                        const std::map<std::string, std::string>& extra_env) const {
  std::vector<std::string> argv = {GorvikBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto e = env;
  for (const auto& [k, v] : extra_env) e[k] = v;
  return testsupport::RunProgram(argv, e, stdin_text);
}

int Sandbox::Start(const std::vector<std::string>& args, const std::string& out_path,
                   const std::string& err_path) const {
  std::vector<std::string> argv = {GorvikBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::StartProgram(argv, env, out_path, err_path);
}

}  // namespace gorvik::blackbox
