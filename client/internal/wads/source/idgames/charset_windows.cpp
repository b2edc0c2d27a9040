// Windows: no character-set detector is built in; Decode chooses between
// Windows-1252 and code page 437 on its own.
#include "client/internal/wads/source/idgames/charset.h"

namespace gorvik::wads::source::idgames::charset {

std::optional<std::string> DetectorGuess(std::string_view) { return std::nullopt; }

}  // namespace gorvik::wads::source::idgames::charset
