#include "client/internal/engines/engine.h"

namespace gorvik::engines {

std::string ExecutableName(std::string_view base) { return std::string(base) + ".exe"; }

}  // namespace gorvik::engines
