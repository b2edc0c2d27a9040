// Letters outside ASCII written in ASCII, for names that must stay ASCII.
#pragma once

#include <string>
#include <string_view>

namespace gorvik::strs {

// s with letters outside ASCII written as their nearest ASCII: accents and
// other marks dropped after compatibility decomposition ("Prüfung" ->
// "Prufung", "ﬁ" -> "fi"), and letters that do not decompose taken from a
// small table ("ß" -> "ss", "æ" -> "ae", "ø" -> "o", "þ" -> "th"). Other
// characters, and bytes that are not UTF-8, are kept as they are.
std::string ToASCII(std::string_view s);

}  // namespace gorvik::strs
