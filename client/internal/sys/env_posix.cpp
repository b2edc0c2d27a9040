/*
 * Looks variables up with getenv, giving the same empty string for an unset variable and an empty
 * one.
 */
#include <cstdlib>

#include "client/internal/sys/clock.h"

namespace gorvik::sys {
namespace {
class OSEnv : public Env {
 public:
  std::string Get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    return v ? v : "";
  }
};
}  // namespace

std::unique_ptr<Env> NewOSEnv() { return std::make_unique<OSEnv>(); }

}  // namespace gorvik::sys
