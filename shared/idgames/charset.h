// Reading the archive's text files, which predate UTF-8: most are ASCII,
// some hold code page 437 art or accents, others Windows-1252 or another
// system's code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gorvik::idgames::charset {

// text as UTF-8: unchanged when it is valid UTF-8; otherwise decoded from
// the code page that reads most like text (see charset.cpp).
std::string Decode(std::string_view text);

// The platform's detector: text converted from the character set it
// guesses, or nullopt when there is no detector, no guess, or the
// conversion fails.
std::optional<std::string> DetectorGuess(std::string_view text);

}  // namespace gorvik::idgames::charset
