#include "tests/blackbox/gorvik_env.h"

namespace gorvik::blackbox {

Sandbox::Sandbox() {
  env = HostEnv(dir_);
  const std::map<std::string, std::string> common = {
      {"XDG_DATA_HOME", dir_.Join("data")},
      {"XDG_CONFIG_HOME", dir_.Join("config")},
      {"XDG_CACHE_HOME", dir_.Join("cache")},
      // The system's own games directories stay out of every test unless it
      // asks for them: engines and IWADs installed on this machine would
      // otherwise be found by init and doctor.
      {"GORVIK_ENGINE_DIRS", dir_.Join("no-system-games")},
      {"GORVIK_IWAD_DIRS", dir_.Join("no-system-wads")},
      // Nothing listens there: a search that finds nothing never asks the
      // real Doom Wiki.
      {"GORVIK_DOOMWIKI", "http://127.0.0.1:1"},
  };
  env.insert(common.begin(), common.end());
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
