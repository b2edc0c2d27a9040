// Commands written out for the player to paste: every word quoted the way the
// player's shell on this host reads it back as one argument (POSIX sh on
// Linux, cmd and PowerShell on Windows). Every command gorvik suggests, and
// the argument vector of a dry run, is written through here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gorvik::sys::shell {

// word as the shell of this host reads it back: bare when it holds only
// letters, digits and characters no shell treats specially, else quoted.
std::string Quote(std::string_view word);
// The words quoted and joined with single spaces.
std::string Command(const std::vector<std::string>& words);
std::string Command(std::initializer_list<std::string_view> words);

namespace internal {
// sh: single quotes, a quote inside written as '\'' ("" is '').
std::string QuotePOSIX(std::string_view word);
// cmd and PowerShell: double quotes, read back by the program's own argument
// parser; backslashes before a quote (or the closing one) doubled, a quote
// inside written as \". A "%" (cmd) or "$" (PowerShell) inside is quoted
// like any other character: no quoting makes one text safe in both.
std::string QuoteWindows(std::string_view word);
}  // namespace internal

}  // namespace gorvik::sys::shell
