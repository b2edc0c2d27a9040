// Argument and environment arrays for posix_spawn, owning their strings.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace gorvik::testsupport {

// The pointer arrays refer to strings held in the same object, so it must outlive the spawn call.
// argv must not be empty, because Path reads its first element.
class SpawnArgs {
 public:
  SpawnArgs(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) : args_(argv) {
    for (const auto& [k, v] : env) envs_.push_back(k + "=" + v);
    // Pointers are taken only after the string vectors are complete, since growth could move short
    // strings and leave them dangling.
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : envs_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  SpawnArgs(const SpawnArgs&) = delete;
  SpawnArgs& operator=(const SpawnArgs&) = delete;

  const char* Path() const { return args_.front().c_str(); }
  char* const* Argv() const { return argv_.data(); }
  char* const* Envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_, envs_;
  std::vector<char*> argv_, envp_;
};

}  // namespace gorvik::testsupport
