// POSIX: a home folder, a fixed PATH and locale; engines are sh scripts
// (the stand-in answers "-v" alone as DSDA-Doom 0.29.0 does).
#include "tests/blackbox/gorvik_env.h"

#include <cstdlib>

namespace gorvik::blackbox {

std::string GorvikBinary() {
  const char* bin = std::getenv("GORVIK_BIN");
  // An empty GORVIK_BIN counts as unset.
  return bin && *bin ? bin : GORVIK_BIN_DEFAULT;
}

std::string EngineStandIn() {
  // Only a first argument of -v is taken as the version question. The loop shifts one argument at
  // a time, so with several -exit options the last one decides: -exit 3 -exit 5 ends with 5.
  return "#!/bin/sh\n[ \"$1\" = -v ] && { echo 'dsda-doom v0.29.0 (stand-in)'; exit 0; }\nfor a in \"$@\"; do echo "
         "\"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
         "echo 'stand-in engine ran'\ncode=0\n"
         "while [ $# -gt 0 ]; do [ \"$1\" = -exit ] && code=$2; shift; done\nexit $code\n";
}

std::string ProgramFile(const std::string& base) { return base; }

std::map<std::string, std::string> HostEnv(const testsupport::TempDir& dir) {
  // Built from nothing rather than from this host's variables, so what a developer has set cannot
  // reach the program.
  std::map<std::string, std::string> env = {
      {"HOME", dir.Join("home")},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
  };
  // An option that is not set stays absent instead of being passed empty.
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(pass)) env[pass] = v;
  }
  return env;
}

int Sandbox::Start(const std::vector<std::string>& args, const std::string& out_path,
                   const std::string& err_path) const {
  std::vector<std::string> argv = {GorvikBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::StartProgram(argv, env, out_path, err_path);
}

}  // namespace gorvik::blackbox
