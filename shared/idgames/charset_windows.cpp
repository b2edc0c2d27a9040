// Windows: no character-set detector is built in; Decode chooses between
// Windows-1252 and code page 437 on its own.
#include "shared/idgames/charset.h"

namespace gorvik::idgames::charset {

std::optional<std::string> DetectorGuess(std::string_view) { return std::nullopt; }

}  // namespace gorvik::idgames::charset
