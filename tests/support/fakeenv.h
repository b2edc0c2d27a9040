// FakeEnv: the environment seam for tests, a map of variables.
#pragma once

#include <map>
#include <string>

#include "client/internal/sys/clock.h"

namespace gorvik::sys {

class FakeEnv : public Env {
 public:
  FakeEnv() = default;
  explicit FakeEnv(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}
  std::string Get(const std::string& name) const override {
    auto it = vars_.find(name);
    return it == vars_.end() ? std::string() : it->second;
  }
  void Set(const std::string& name, const std::string& value) { vars_[name] = value; }

 private:
  std::map<std::string, std::string> vars_;
};

}  // namespace gorvik::sys
