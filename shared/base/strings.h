// Small text helpers used across components.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/base/result.h"

namespace gorvik::strs {

std::string_view TrimSpace(std::string_view s);
std::string_view TrimLeft(std::string_view s, std::string_view cutset);
std::string_view TrimRight(std::string_view s, std::string_view cutset);
std::string ToLower(std::string_view s);  // ASCII only
std::string ToUpper(std::string_view s);  // ASCII only
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view sub);
bool EqualFoldASCII(std::string_view a, std::string_view b);
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::vector<std::string> Fields(std::string_view s);  // split at runs of white space
// Splits a command such as an EDITOR value into words as a shell would, but
// runs nothing: words are separated by white space; '...' keeps its text as
// it is; "..." keeps its text with \" standing for a quote; outside quotes a
// backslash takes the quote or white space after it literally (any other
// backslash stays, so Windows paths keep theirs). An unclosed quote is an
// error.
Result<std::vector<std::string>> SplitCommand(std::string_view s);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Parses a whole decimal integer with optional sign; false when s is not one
// or does not fit in 64 bits.
bool ParseInt(std::string_view s, long long* out);

// Unicode case folding (NFC + full case fold): Straße and STRASSE fold alike.
// Invalid UTF-8 falls back to ASCII lower-casing of the bytes.
std::string Fold(std::string_view s);
bool EqualFold(std::string_view a, std::string_view b);

// Unicode lower/upper case by each code point's simple mapping ("Ä" -> "ä";
// "ß" stays one letter, unlike Fold). Invalid UTF-8 bytes are kept as they are.
std::string ToLowerUnicode(std::string_view s);
std::string ToUpperUnicode(std::string_view s);

// s with every byte that is not part of valid UTF-8 replaced by replacement.
std::string ToValidUTF8(std::string_view s, std::string_view replacement);

// s with each ASCII control character (below 0x20, and 0x7f) replaced by
// '?': outside text made safe for a terminal or a log line.
std::string ReplaceControls(std::string_view s);

}  // namespace gorvik::strs
